#include "shell/components/resource_table.h"

namespace tavrin::shell {

ResourceId ResourceTable::add(std::shared_ptr<ShellResource> resource)
{
    ResourceId const id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

ResourceId ResourceTable::id_of(ShellResource const* resource) const
{
    for (auto const& [id, kept] : m_resources) {
        if (kept.get() == resource) {
            return id;
        }
    }
    return 0;
}

bool ResourceTable::close(ResourceId id)
{
    // Dropped after the erase: a destructor that looks at the table finds
    // the table already without it.
    auto const found = m_resources.find(id);
    if (found == m_resources.end()) {
        return false;
    }
    std::shared_ptr<ShellResource> const dropped = std::move(found->second);
    m_resources.erase(found);
    return true;
}

} // namespace tavrin::shell
