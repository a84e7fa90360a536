#pragma once
// The per-user folders of the application identifier, by the same
// base-directory rules as the headless host (core/xdg_folders.h).

#include "core/host.h"

#include <string>

namespace tavrin::shell {

class ShellFolders final : public core::FolderResolver {
public:
    explicit ShellFolders(std::string identifier) : m_identifier(std::move(identifier)) {}

    // The user's data folder joined with the identifier; named, not created.
    [[nodiscard]] std::expected<std::filesystem::path, core::HostError> app_data_folder() const override;

private:
    std::string m_identifier;
};

}  // namespace tavrin::shell
