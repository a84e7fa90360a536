/*
 * Routes each page call by name and caller. The constructor collects every operation named in the
 * catalogue. route checks a name against that set first, then against the sorted denials and
 * grants of the table. Only a pointer to the table is kept, so the PermissionSet must outlive the
 * authority.
 */
#include "shell/permissions/call_authority.h"

#include <algorithm>

namespace tavrin::shell {

CallAuthority::CallAuthority(PermissionSet const& permissions)
    : m_table(&permissions.table)
{
    for (CatalogueEntry const& entry : permissions.catalogue.entries()) {
        for (Permission const& permission : entry.permissions) {
            m_operations.insert(permission.operation);
        }
    }
}

bool CallAuthority::covers(GrantRecord const& record, CallSource source)
{
    // A record covers a call only when both the call and the record are own-origin and the window
    // matches. A foreign-origin call matches no record, so it is refused for any component
    // operation.
    return source.own_origin && record.origins == Origins::OwnOnly && record.windows.matches(source.window);
}

CallRoute CallAuthority::route(std::string_view name, CallSource source) const
{
    // Names that no catalogue permission mentions never reach the table.
    if (!m_operations.contains(name)) {
        return CallRoute::Command;
    }
    auto const applies = [&](std::vector<GrantRecord> const& records) {
        auto const [first, last] = std::ranges::equal_range(records, name, {}, &GrantRecord::operation);
        return std::any_of(first, last, [&](GrantRecord const& record) { return covers(record, source); });
    };
    // A matching denial outweighs any grant, and a call with no matching grant is refused too.
    if (applies(m_table->denials) || !applies(m_table->grants)) {
        return CallRoute::Refused;
    }
    return CallRoute::Component;
}

std::string CallAuthority::refusal(std::string_view name)
{
    return "Command " + std::string(name) + " not allowed by ACL";
}

} // namespace tavrin::shell
