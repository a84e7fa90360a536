/*
 * Resolves per-user folders from the environment. base_folder looks up the rule for a kind and
 * uses its XDG variable when that names an absolute path; otherwise it uses HOME joined with the
 * rule's relative path. app_folder then appends the application identifier.
 */
#include "base/app_folders.h"

#include "base/try.h"

#include <cstdlib>

namespace tavrin::base {

namespace {
// Unset, empty and relative values all come back as an empty path, so callers need to test only
// empty().
std::filesystem::path absolute_from_env(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path path { value };
    return path.is_absolute() ? path : std::filesystem::path {};
}

struct BaseFolderRule {
    char const* variable;
    char const* under_home;
    char const* failure;
};

// The third text becomes the FolderError when neither the variable nor HOME helps; the row after
// the switch covers a value outside the enum.
BaseFolderRule rule_of(BaseFolder kind)
{
    switch (kind) {
    case BaseFolder::Data:
        return { "XDG_DATA_HOME", ".local/share",
            "Cannot find the data folder: neither XDG_DATA_HOME nor HOME names an absolute folder" };
    case BaseFolder::Cache:
        return { "XDG_CACHE_HOME", ".cache",
            "Cannot find the cache folder: neither XDG_CACHE_HOME nor HOME names an absolute folder" };
    }
    return { "", "", "unknown base folder" };
}
} // namespace

std::expected<std::filesystem::path, FolderError> base_folder(BaseFolder kind)
{
    auto const rule = rule_of(kind);
    if (auto from_variable = absolute_from_env(rule.variable); !from_variable.empty()) {
        return from_variable;
    }
    auto const home = absolute_from_env("HOME");
    if (home.empty()) {
        return std::unexpected(FolderError { rule.failure });
    }
    // For example, HOME=/home/u with Data gives /home/u/.local/share.
    return home / rule.under_home;
}

std::expected<std::filesystem::path, FolderError> app_folder(BaseFolder kind)
{
    // A FolderError from base_folder is returned as it is.
    auto base = TRY(base_folder(kind));
    return base / k_app_identifier;
}

std::expected<std::filesystem::path, FolderError> UserFolders::app_data_folder() const
{
    return app_folder(BaseFolder::Data);
}

} // namespace tavrin::base
