// Path helpers for the page, and the folders of this desktop: the user's
// base and special folders and the program's own ones beneath them. Nothing
// here reads or changes the file system.

#include "base/glib_owned.h"
#include "shell/components/component_operations.h"

#include <filesystem>
#include <glib.h>
#include <string>

namespace tavrin::shell {

namespace {

// Takes ownership of a g_malloc'd string, frees it, and returns a copy; null gives an empty
// string.
std::string owned(gchar* text)
{
    base::GCharPtr const holder(text);
    return holder ? std::string(holder.get()) : std::string();
}

OperationResult basename(OperationCall& call)
{
    std::string const path = TRY(call.text("path"));
    // GLib drops trailing separators first, so "/a/b/" gives "b".
    return owned(g_path_get_basename(path.c_str()));
}

OperationResult dirname(OperationCall& call)
{
    std::string const path = TRY(call.text("path"));
    return owned(g_path_get_dirname(path.c_str()));
}

// The extension without its dot; null when the name has none.
OperationResult extname(OperationCall& call)
{
    std::string const path = TRY(call.text("path"));
    // Only the last dot counts: "archive.tar.gz" gives ".gz". A leading-dot name such as ".bashrc"
    // has no extension.
    std::filesystem::path const extension = std::filesystem::path(path).extension();
    if (extension.empty()) {
        return nullptr;
    }
    // Drops the leading dot, so ".gz" becomes "gz".
    return extension.string().substr(1);
}

OperationResult is_absolute(OperationCall& call)
{
    std::string const path = TRY(call.text("path"));
    return g_path_is_absolute(path.c_str()) != FALSE;
}

OperationResult join(OperationCall& call)
{
    // The pointer array is null-terminated for g_build_filenamev and stays valid only while
    // `parts` lives. ["a", "b/", "c"] gives "a/b/c".
    auto const parts = TRY(call.texts("paths"));
    std::vector<gchar const*> pointers;
    for (std::string const& part : parts) {
        pointers.push_back(part.c_str());
    }
    pointers.push_back(nullptr);
    return owned(g_build_filenamev(const_cast<gchar**>(pointers.data())));
}

OperationResult normalize(OperationCall& call)
{
    std::string const path = TRY(call.text("path"));
    std::string const normal = std::filesystem::path(path).lexically_normal().string();
    // Purely textual: "a/./b/../c" becomes "a/c". An input that normalizes to nothing, such as the
    // empty string, gives ".".
    return normal.empty() ? std::string(".") : normal;
}

// Like changing into each path in turn from the current folder: an
// absolute one starts afresh. The result is absolute and without "." or "..".
OperationResult resolve(OperationCall& call)
{
    auto const parts = TRY(call.texts("paths"));
    // Starts from the process's current folder. Each part is canonicalized against the result so
    // far, and an absolute part ignores that base. With current folder /home/u, ["docs", "../x"]
    // goes to /home/u/docs and then /home/u/x.
    std::string resolved = owned(g_get_current_dir());
    for (std::string const& part : parts) {
        resolved = owned(g_canonicalize_filename(part.c_str(), resolved.c_str()));
    }
    return resolved;
}

// One row of k_folders. `base` returns a string GLib owns, so it is copied and never freed here.
struct Folder {
    std::string_view kind;
    gchar const* (*base)();
    bool own; // the program's folder of the identifier beneath the base
};

// Null when the desktop has no such folder configured.
gchar const* special(GUserDirectory directory)
{
    return g_get_user_special_dir(directory);
}

constexpr Folder k_folders[] = {
    { "app_data", &g_get_user_data_dir, true },
    { "app_config", &g_get_user_config_dir, true },
    { "app_cache", &g_get_user_cache_dir, true },
    { "app_state", &g_get_user_state_dir, true },
    { "data", &g_get_user_data_dir, false },
    { "config", &g_get_user_config_dir, false },
    { "cache", &g_get_user_cache_dir, false },
    { "state", &g_get_user_state_dir, false },
    { "runtime", &g_get_user_runtime_dir, false },
    { "home", &g_get_home_dir, false },
    { "temp", &g_get_tmp_dir, false },
    { "desktop", [] { return special(G_USER_DIRECTORY_DESKTOP); }, false },
    { "documents", [] { return special(G_USER_DIRECTORY_DOCUMENTS); }, false },
    { "downloads", [] { return special(G_USER_DIRECTORY_DOWNLOAD); }, false },
    { "music", [] { return special(G_USER_DIRECTORY_MUSIC); }, false },
    { "pictures", [] { return special(G_USER_DIRECTORY_PICTURES); }, false },
    { "public", [] { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }, false },
    { "templates", [] { return special(G_USER_DIRECTORY_TEMPLATES); }, false },
    { "videos", [] { return special(G_USER_DIRECTORY_VIDEOS); }, false },
};

// Named, never created.
OperationResult folder(OperationCall& call)
{
    std::string const kind = TRY(call.text("kind"));
    auto const found = std::ranges::find(k_folders, kind, &Folder::kind);
    // Kinds are matched exactly, so "Home" does not match "home".
    if (found == std::end(k_folders)) {
        return std::unexpected("There is no folder of the kind " + kind);
    }
    gchar const* base = found->base();
    // An unset or relative base is refused rather than returned as a path the page might treat as
    // absolute.
    if (base == nullptr || !g_path_is_absolute(base)) {
        return std::unexpected("The " + kind + " folder is not set on this desktop");
    }
    if (!found->own) {
        return std::string(base);
    }
    // The app_ kinds add the program's identifier as one more folder level, so a data folder
    // /home/u/.local/share with identifier "ident" gives /home/u/.local/share/ident.
    return owned(g_build_filename(base, call.host.context().config.identifier.c_str(), nullptr));
}

// The names find_operation matches after the "paths." prefix.
constexpr OperationEntry k_operations[] = {
    { "basename", &basename },
    { "dirname", &dirname },
    { "extname", &extname },
    { "is_absolute", &is_absolute },
    { "join", &join },
    { "normalize", &normalize },
    { "resolve", &resolve },
    { "folder", &folder },
};

} // namespace

std::span<OperationEntry const> paths_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
