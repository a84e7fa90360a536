/*
 * Resolves configured capabilities into a table of granted and denied operations. Each permission
 * or default-set id is expanded through the catalogue down to single permissions, recursively for
 * sets. Each permission adds one record per distinct combination of operation, window pattern text
 * and origins. Ids that match nothing add nothing. Window names are matched with GLib's simple
 * glob patterns.
 */
#include "shell/permissions/permission_table.h"

#include <algorithm>
#include <glib.h>

namespace tavrin::shell {

namespace {

// Adds the permissions an id stands for, following default sets down to
// their permissions.
void expand(PermissionCatalogue const& catalogue, std::string_view id, std::vector<Permission const*>& out)
{
    // Permission ids are tried before set ids. "shell/defaults" expands to "windows/defaults",
    // which in turn expands to ids such as "windows.title/permit".
    if (Permission const* permission = catalogue.find_permission(id)) {
        out.push_back(permission);
        return;
    }
    if (CatalogueEntry const* set = catalogue.find_default_set(id)) {
        for (std::string const& member : set->defaults) {
            expand(catalogue, member, out);
        }
    }
}

void add_record(std::vector<GrantRecord>& records, std::string const& operation, Capability const& capability)
{
    // Patterns are compared by their text, so the same operation granted twice to "main" through
    // different sets or capabilities yields one record.
    bool const known = std::ranges::any_of(records, [&](GrantRecord const& record) {
        return record.operation == operation && record.windows.text() == capability.windows.text()
            && record.origins == capability.origins;
    });
    if (!known) {
        records.push_back(GrantRecord { operation, capability.windows, capability.origins });
    }
}

} // namespace

bool WindowPattern::matches(std::string_view window) const
{
    std::string const name(window);
    // g_pattern_match_simple needs NUL-terminated strings, hence the copy. The pattern "main-?"
    // matches "main-1" but not "main-10".
    return g_pattern_match_simple(m_text.c_str(), name.c_str()) != FALSE;
}

ResolvedTable resolve_permissions(PermissionCatalogue const& catalogue, std::span<Capability const> capabilities)
{
    ResolvedTable table;
    for (Capability const& capability : capabilities) {
        std::vector<Permission const*> permissions;
        for (std::string const& id : capability.permissions) {
            expand(catalogue, id, permissions);
        }
        for (Permission const* permission : permissions) {
            add_record(permission->kind == PermissionKind::Permit ? table.grants : table.denials, permission->operation,
                capability);
        }
    }
    // std::ranges::sort is not stable, so records that share an operation may end up in any order
    // relative to each other.
    std::ranges::sort(table.grants, {}, &GrantRecord::operation);
    std::ranges::sort(table.denials, {}, &GrantRecord::operation);
    return table;
}

PermissionSet build_permission_set(std::vector<Capability> capabilities)
{
    PermissionCatalogue catalogue = PermissionCatalogue::build();
    ResolvedTable table = resolve_permissions(catalogue, capabilities);
    return PermissionSet { std::move(catalogue), std::move(capabilities), std::move(table) };
}

} // namespace tavrin::shell
