#pragma once
// Every operation the shell's own components offer, and the permissions that
// name them: one to permit and one to refuse each operation, and a default
// set per component. The page reaches an operation by its full name,
// "<component>.<operation>" (say "windows.title"); whether it may is decided
// by the resolved table (permission_table.h), never by the catalogue alone.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

enum class InDefaultSet { No, Yes };

struct OperationSpec {
    std::string_view name;
    InDefaultSet in_default_set;
};

struct ComponentSpec {
    std::string_view name;
    std::span<OperationSpec const> operations;
};

// The nine core components, in catalogue order.
[[nodiscard]] std::span<ComponentSpec const> core_components();
// The updater's component: registered by start-up for the program's own
// update commands; the page is never granted any of it.
[[nodiscard]] ComponentSpec const& updates_component();

// The umbrella entry: no operations of its own; its default set lists the
// default sets of the core components.
inline constexpr std::string_view k_umbrella_name = "shell";

enum class PermissionKind { Permit, Refuse };

struct Permission {
    std::string id; // "windows.title/permit", "windows.title/refuse"
    PermissionKind kind;
    std::string operation; // "windows.title"
};

struct CatalogueEntry {
    std::string component;
    std::string default_set; // "windows/defaults"
    std::vector<std::string> defaults; // permission ids; set ids for the umbrella
    std::vector<Permission> permissions;
};

[[nodiscard]] std::string operation_full_name(std::string_view component, std::string_view operation);
[[nodiscard]] std::string permission_id(std::string_view operation_full_name, PermissionKind kind);
[[nodiscard]] std::string default_set_id(std::string_view component);

class PermissionCatalogue {
public:
    // The umbrella first, then the core components in order, then the
    // updater; in each, its default set, then its permissions by name with
    // every permit before every refuse.
    [[nodiscard]] static PermissionCatalogue build();

    [[nodiscard]] std::vector<CatalogueEntry> const& entries() const
    {
        return m_entries;
    }
    [[nodiscard]] Permission const* find_permission(std::string_view id) const;
    [[nodiscard]] CatalogueEntry const* find_default_set(std::string_view id) const;
    // Whether `full_name` is one of the components' operations.
    [[nodiscard]] bool has_operation(std::string_view full_name) const;

private:
    std::vector<CatalogueEntry> m_entries;
};

} // namespace tavrin::shell
