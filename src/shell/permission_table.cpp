/*
 * Turns capabilities into the resolved grant and denial table. Each capability's ids are expanded
 * through the catalogue into permissions. Each permission adds one record of its operation, with
 * the capability's windows and origins, to grants or denials. Both lists are sorted by operation
 * at the end. build_permission_set pairs that table with the catalogue and capabilities it came
 * from.
 */
#include "shell/permission_table.h"

#include <glib.h>

#include <algorithm>

namespace tavrin::shell {

namespace {

// Adds the permissions an id stands for, following default sets down to
// their permissions.
void expand(const PermissionCatalogue& catalogue, std::string_view id, std::vector<const Permission*>& out)
{
    // A permission id is taken before a default set of the same name. An id that is neither adds
    // nothing and is dropped without notice.
    if (const Permission* permission = catalogue.find_permission(id)) {
        out.push_back(permission);
        return;
    }
    if (const CatalogueEntry* set = catalogue.find_default_set(id)) {
        for (const std::string& member : set->defaults) {
            expand(catalogue, member, out);
        }
    }
}

void add_record(std::vector<GrantRecord>& records, const std::string& operation, const Capability& capability)
{
    // Records are equal when operation, window pattern text and origins all match, so repeats add
    // one record. Patterns are compared as text, so "main*" and "m*" stay separate records.
    const bool known = std::ranges::any_of(records, [&](const GrantRecord& record) {
        return record.operation == operation && record.windows.text() == capability.windows.text() &&
               record.origins == capability.origins;
    });
    if (!known) {
        records.push_back(GrantRecord{operation, capability.windows, capability.origins});
    }
}

}  // namespace

bool WindowPattern::matches(std::string_view window) const
{
    const std::string name(window);
    // Simple glob over the whole name with `*` and `?` as wildcards: "main*" matches "main" and
    // "main-2" but not "other".
    return g_pattern_match_simple(m_text.c_str(), name.c_str()) != FALSE;
}

ResolvedTable resolve_permissions(const PermissionCatalogue& catalogue, std::span<const Capability> capabilities)
{
    ResolvedTable table;
    for (const Capability& capability : capabilities) {
        std::vector<const Permission*> permissions;
        for (const std::string& id : capability.permissions) {
            expand(catalogue, id, permissions);
        }
        // The permission's kind picks the list; any kind other than Permit lands in denials.
        for (const Permission* permission : permissions) {
            add_record(permission->kind == PermissionKind::Permit ? table.grants : table.denials,
                       permission->operation, capability);
        }
    }
    // Sorting by operation is what lets CallAuthority::route use equal_range on these lists; the
    // sort is not stable, so records of one operation keep no set order.
    std::ranges::sort(table.grants, {}, &GrantRecord::operation);
    std::ranges::sort(table.denials, {}, &GrantRecord::operation);
    return table;
}

PermissionSet build_permission_set(std::vector<Capability> capabilities)
{
    PermissionCatalogue catalogue = PermissionCatalogue::build();
    ResolvedTable table = resolve_permissions(catalogue, capabilities);
    return PermissionSet{std::move(catalogue), std::move(capabilities), std::move(table)};
}

}  // namespace tavrin::shell
