/*
 * Decides for each call from the page whether it is a plain command, one of the components'
 * operations, or refused. The constructor collects every operation the permission catalogue names,
 * and route checks a call's operation against the table's denials first, then its grants.
 */
#include "shell/call_authority.h"

#include <algorithm>

namespace tavrin::shell {

// Only a pointer to the table is kept, so the PermissionSet must outlive this authority.
CallAuthority::CallAuthority(const PermissionSet& permissions) : m_table(&permissions.table)
{
    for (const CatalogueEntry& entry : permissions.catalogue.entries()) {
        for (const Permission& permission : entry.permissions) {
            m_operations.insert(permission.operation);
        }
    }
}

bool CallAuthority::covers(const GrantRecord& record, CallSource source)
{
    // A call from another origin is never covered, whatever the record allows.
    return source.own_origin && record.origins == Origins::OwnOnly && record.windows.matches(source.window);
}

CallRoute CallAuthority::route(std::string_view name, CallSource source) const
{
    // Names no catalogue entry lists are routed as commands without any grant check here.
    if (!m_operations.contains(name)) {
        return CallRoute::Command;
    }
    const auto applies = [&](const std::vector<GrantRecord>& records) {
        // equal_range needs each record list sorted by operation; otherwise matching records can
        // be missed.
        const auto [first, last] = std::ranges::equal_range(records, name, {}, &GrantRecord::operation);
        return std::any_of(first, last, [&](const GrantRecord& record) { return covers(record, source); });
    };
    // A covering denial wins over any grant, and a catalogued name without a covering grant is
    // refused.
    if (applies(m_table->denials) || !applies(m_table->grants)) {
        return CallRoute::Refused;
    }
    return CallRoute::Component;
}

std::string CallAuthority::refusal(std::string_view name)
{
    return "Command " + std::string(name) + " not allowed by ACL";
}

}  // namespace tavrin::shell
