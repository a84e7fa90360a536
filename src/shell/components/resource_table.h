#pragma once
// Objects the page's calls create in the shell (images, menus and their
// items, status icons), kept under a number the page holds until it closes
// it. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin::shell {

// One kept object; closing it is dropping the table's reference.
class ShellResource {
public:
    virtual ~ShellResource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
public:
    [[nodiscard]] ResourceId add(std::shared_ptr<ShellResource> resource);

    // The object under `id` when it is a T; null when there is none or it is
    // of another kind.
    template<typename T> [[nodiscard]] std::shared_ptr<T> find(ResourceId id) const
    {
        auto const found = m_resources.find(id);
        return found != m_resources.end() ? std::dynamic_pointer_cast<T>(found->second) : nullptr;
    }

    // Every kept object of kind T, by id.
    template<typename T> [[nodiscard]] std::vector<std::pair<ResourceId, std::shared_ptr<T>>> all() const
    {
        std::vector<std::pair<ResourceId, std::shared_ptr<T>>> found;
        for (auto const& [id, resource] : m_resources) {
            if (auto kept = std::dynamic_pointer_cast<T>(resource)) {
                found.emplace_back(id, std::move(kept));
            }
        }
        return found;
    }

    // The id under which `resource` is kept; 0 when it is not.
    [[nodiscard]] ResourceId id_of(ShellResource const* resource) const;

    // False when nothing is kept under `id`.
    bool close(ResourceId id);

private:
    std::map<ResourceId, std::shared_ptr<ShellResource>> m_resources;
    ResourceId m_next = 1;
};

} // namespace tavrin::shell
