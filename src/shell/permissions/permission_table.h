#pragma once
// What the page may ask of the shell's own components: the capability the
// configuration grants, and the table it resolves to, which the shell
// consults on every call. Built once with the application context and never
// changed afterwards.

#include "shell/permissions/permission_catalogue.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// Window names a grant applies to: an exact name, or one with the wildcards
// "*" and "?".
class WindowPattern {
public:
    explicit WindowPattern(std::string text)
        : m_text(std::move(text))
    {
    }
    [[nodiscard]] bool matches(std::string_view window) const;
    [[nodiscard]] std::string const& text() const
    {
        return m_text;
    }

private:
    std::string m_text;
};

// Which pages a grant applies to. Only the program's own origin can be
// granted anything.
enum class Origins { OwnOnly };

struct Capability {
    WindowPattern windows;
    Origins origins = Origins::OwnOnly;
    std::vector<std::string> permissions; // permission or default-set ids
};

// One operation granted (or refused) to the page of matching windows.
struct GrantRecord {
    std::string operation; // full name
    WindowPattern windows;
    Origins origins;
};

struct ResolvedTable {
    std::vector<GrantRecord> grants; // by operation name
    std::vector<GrantRecord> denials; // by operation name; a denial beats a grant
};

struct PermissionSet {
    PermissionCatalogue catalogue;
    std::vector<Capability> capabilities;
    ResolvedTable table;
};

// Expands each capability's sets into operations. An id that names neither
// a permission nor a set is a fault of the fixed configuration: it grants
// nothing.
[[nodiscard]] ResolvedTable resolve_permissions(
    PermissionCatalogue const& catalogue, std::span<Capability const> capabilities);

[[nodiscard]] PermissionSet build_permission_set(std::vector<Capability> capabilities);

} // namespace tavrin::shell
