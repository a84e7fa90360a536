// The installer copy an installation writes into the update folder, met by
// a setup program run before the installer has started: the setup
// program's clean-up of copies nobody uses must leave it, since the
// installation still holds it open. The setup program runs from the
// installation's own start hook, the last step before the installer would
// start, so it lands in that gap every time.

#include "setup_program.h"
#include "support/signing.h"
#include "updates/updater.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using testing::SignatureForm;

TEST(InstallerCopy, ASetupProgramRunBeforeTheInstallerStartsLeavesTheCopy)
{
    struct Case {
        std::string_view name;
        SignatureForm form; // a legacy signature is checked over the copy's bytes once all are in
    } const cases[] = {
        { "prehashed signature", SignatureForm::Prehashed },
        { "legacy signature", SignatureForm::Legacy },
    };
    for (auto const& c : cases) {
        testing::TemporaryHome const home { "installer-copy" };
        auto const packages = home.path() / "packages";
        fs::create_directories(packages);
        auto const installed = testing::scripted_package(packages, "0.1.1", "exit 0");
        auto const staged = testing::scripted_package(packages, "0.1.2", "exit 0");
        ASSERT_EQ(testing::run_setup(installed.file, { "--passive" }, home.environment()).status, 0) << c.name;

        FoundRelease release;
        release.version = "0.1.2";
        release.signature = testing::sign(staged.file, testing::test_key(), testing::version_comment("0.1.2"), c.form);
        release.public_key = testing::test_key().public_key;

        std::optional<fs::path> copy;
        std::optional<testing::Ran> setup_meanwhile;
        bool copy_left = false;
        std::optional<int> ended;
        UpdaterSettings settings;
        settings.local_data_folder = [&]() -> std::expected<fs::path, std::string> {
            return home.cache_home() / "dev.tavrin.mail";
        };
        settings.install_hooks.start_installer
            = [&](InstallerStart const& start) -> std::expected<void, std::error_code> {
            copy = start.arguments.front();
            setup_meanwhile = testing::run_setup(installed.file, { "--passive" }, home.environment());
            copy_left = fs::exists(*copy);
            return {};
        };
        settings.install_hooks.end_process = [&](int status) {
            ended = status;
        };
        UpdaterComponent const component { std::move(settings) };

        auto const result = component.install(release, staged.file);
        ASSERT_TRUE(result.has_value()) << c.name;
        ASSERT_TRUE(setup_meanwhile.has_value()) << c.name << ": the installer was never started";
        EXPECT_EQ(setup_meanwhile->status, 0) << c.name << ": " << setup_meanwhile->output;
        EXPECT_TRUE(copy_left) << c.name << ": the setup program removed " << copy->string() << "\n"
                               << setup_meanwhile->output;
        EXPECT_EQ(ended, 0) << c.name;
    }
}

} // namespace
} // namespace tavrin::updates
