// install_update through the core's dispatcher, on a package really
// checked, downloaded and staged from the test release server. The rig's
// installation hooks record what would be started and the end of the
// process instead of doing either.

#include "published_release.h"
#include "support/release_site.h"
#include "support/signing.h"
#include "support/temp_folder.h"
#include "update_rig.h"
#include "updates/install_hooks.h"
#include "updates/installation.h"
#include "updates/update_texts.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseSite;
using testing::UpdateRig;
using namespace testing::published;

// The version the site offers and most cases ask install_update for.
constexpr std::string_view k_version = "0.2.0";

// Checks and downloads `k_version` from the site; answers the settings
// that found it, the staged package in place.
UpdaterSettings stage(ReleaseSite const& site, UpdateRig& rig)
{
    // check_update must report the offer and download must answer "null" before any install is
    // tried. The settings returned are the ones those calls used.
    auto const settings = rig.settings(offer(site, k_version));
    EXPECT_EQ(rig.call("check_update", "{}", settings).text, offer_json(k_version));
    EXPECT_EQ(rig.download(std::string { k_version }, settings).text, "null");
    return settings;
}

// Replaces the staged release by a changed copy, as if the download had
// found it so.
void restage(UpdateRig& rig, std::function<void(FoundRelease&)> const& change)
{
    // Locks the staged slot, which must hold a package. The held release is const, so a copy is
    // changed and stored as a new shared release; the file on disk is untouched.
    auto staged = rig.state().staged.lock();
    ASSERT_TRUE(staged.has_value());
    ASSERT_TRUE(**staged);
    FoundRelease copy = *(**staged)->release;
    change(copy);
    (**staged)->release = std::make_shared<FoundRelease const>(std::move(copy));
}

// A signature of the staged bytes with `trusted_comment`, made by `key`.
std::string sign_staged(
    UpdateRig& rig, std::string_view trusted_comment, testing::SigningKey const& key = testing::test_key())
{
    // Signs the file as it is in staging, so the signature matches the staged bytes unless a case
    // changes them afterwards.
    return testing::sign(rig.staging_file(), key, trusted_comment);
}

// Lists the entries of folder whose names begin with "installer-"; the tests use it to assert that
// a failed install leaves no installer copy.
std::vector<fs::path> installers_in(fs::path const& folder)
{
    std::vector<fs::path> found;
    for (auto const& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("installer-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(InstallUpdate, StartsTheInstallerAsAnUpdateOfThisProcessAndEndsIt)
{
    // Each case alters the staged release after a normal stage, and each must still end in one
    // installer start and one process end.
    struct Case {
        std::string_view name;
        std::function<void(UpdateRig&)> arrange;
    } const cases[] = {
        { "as downloaded",
            [](UpdateRig&) {
            } },
        { "signed for v0.2.0",
            [](UpdateRig& rig) {
                // Signs with a trusted comment built from "vv0.2.0", and the install is still
                // expected to go through.
                auto const signature = sign_staged(rig, testing::version_comment("vv0.2.0"));
                restage(rig, [&](FoundRelease& release) { release.signature = signature; });
            } },
        // Checked over the whole file at once, not a hash of its pieces.
        { "with a legacy signature",
            [](UpdateRig& rig) {
                auto const signature = testing::sign(rig.staging_file(), testing::test_key(),
                    testing::version_comment("0.2.0"), testing::SignatureForm::Legacy);
                restage(rig, [&](FoundRelease& release) { release.signature = signature; });
            } },
    };
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto const settings = stage(site, rig);
        c.arrange(rig);
        // run_to_end runs the command through the process end it asks for. A successful install
        // must end without an answer.
        auto const finished = rig.run_to_end("install_update", testing::install_arguments(k_version), settings);

        EXPECT_FALSE(finished.answered) << c.name << ": answered " << finished.answer.text;
        // Exactly one end, with status 0.
        EXPECT_EQ(rig.installs().ends(), std::vector<int> { 0 }) << c.name;
        auto const starts = rig.installs().starts();
        ASSERT_EQ(starts.size(), 1U) << c.name;
        auto const& start = starts.front();
        auto const folder = rig.staging_file().parent_path();
        EXPECT_EQ(start.program, "/bin/sh") << c.name;
        ASSERT_EQ(start.arguments.size(), 5U) << c.name;
        // The arguments after the installer path are --passive, --update and --after-pid followed
        // by this process's pid.
        EXPECT_EQ(std::vector(start.arguments.begin() + 1, start.arguments.end()),
            (std::vector<std::string> { "--passive", "--update", "--after-pid", std::to_string(::getpid()) }))
            << c.name;
        EXPECT_EQ(start.log, folder / "installer.log") << c.name;

        // The installer is a private copy of the verified bytes beside the
        // staging file, which stays.
        fs::path const installer = start.arguments.front();
        EXPECT_EQ(installer.parent_path(), folder) << c.name;
        EXPECT_TRUE(installer.filename().string().ends_with(".run")) << c.name;
        EXPECT_EQ(read_file(installer), package_bytes("pkg/0.2.0.bin")) << c.name;
        struct stat status {};
        ASSERT_EQ(::stat(installer.c_str(), &status), 0) << c.name;
        // Only the owner may read, write and run the installer copy: mode 0700 with no setuid,
        // setgid or sticky bit.
        EXPECT_EQ(status.st_mode & 07777, 0700U) << c.name;
        // The staging file keeps the downloaded bytes after the copy is made.
        EXPECT_EQ(read_file(rig.staging_file()), package_bytes("pkg/0.2.0.bin")) << c.name;
    }
}

// One install that must fail. version is what install_update is asked for, text is the expected
// error answer, and staging_file_stays says whether the staging path must still exist afterwards.
struct FailureCase {
    std::string_view name;
    // Changes what is staged or how the program is set up after the staging.
    std::function<void(UpdateRig&, UpdaterSettings&)> arrange;
    std::string_view version;
    std::string_view text;
    bool staging_file_stays = true;
};

TEST(InstallUpdate, EachFailureStartsNothingAndKeepsTheStagedPackage)
{
    auto const nothing = [](UpdateRig&, UpdaterSettings&) {
    };
    // Overrides the public key in settings, the key the install checks against.
    auto const with_key = [](std::string key) {
        return [key](UpdateRig&, UpdaterSettings& settings) {
            settings.public_key = key;
        };
    };
    // Re-signs the staged bytes with the given trusted comment and stages that signature.
    auto const signed_as = [](std::string comment) {
        return [comment](UpdateRig& rig, UpdaterSettings&) {
            auto const signature = sign_staged(rig, comment);
            restage(rig, [&](FoundRelease& release) { release.signature = signature; });
        };
    };
    // Rewrites the staging file through change and leaves the staged release and its signature as
    // they were.
    auto const change_file = [](std::function<void(std::string&)> change) {
        return [change](UpdateRig& rig, UpdaterSettings&) {
            auto bytes = read_file(rig.staging_file());
            change(bytes);
            std::ofstream { rig.staging_file(), std::ios::binary | std::ios::trunc } << bytes;
        };
    };
    // Versions other than the staged one, including "v0.2.0", get the download-first text. Missing
    // or non-file staging, changed bytes, bad keys, bad signatures and failures around the
    // installer each expect their own text.
    FailureCase const cases[] = {
        { "another version", nothing, "0.2.1", k_download_before_installing },
        { "the version with a leading v", nothing, "v0.2.0", k_download_before_installing },
        { "staging file deleted", [](UpdateRig& rig, UpdaterSettings&) { fs::remove(rig.staging_file()); }, k_version,
            k_staged_update_missing, false },
        { "staging file is a folder",
            [](UpdateRig& rig, UpdaterSettings&) {
                fs::remove(rig.staging_file());
                fs::create_directory(rig.staging_file());
            },
            k_version, k_staged_update_missing },
        { "staging file changed", change_file([](std::string& bytes) {
             // Flips the lowest bit of the middle byte, so the size stays the same and only the
             // content differs.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
         }),
            k_version, k_staged_signature_invalid },
        { "staging file truncated", change_file([](std::string& bytes) { bytes.resize(bytes.size() / 2); }), k_version,
            k_staged_signature_invalid },
        { "staging file emptied", change_file([](std::string& bytes) { bytes.clear(); }), k_version,
            k_staged_signature_invalid },
        { "staging file changed under a legacy signature",
            [change_file](UpdateRig& rig, UpdaterSettings& settings) {
                // Signs in the legacy form first and then flips the last byte, so the change sits
                // at the very end of the file.
                auto const signature = testing::sign(rig.staging_file(), testing::test_key(),
                    testing::version_comment("0.2.0"), testing::SignatureForm::Legacy);
                restage(rig, [&](FoundRelease& release) { release.signature = signature; });
                change_file([](std::string& bytes) { bytes.back() = static_cast<char>(bytes.back() ^ 1); })(
                    rig, settings);
            },
            k_version, k_staged_signature_invalid },
        { "no key built in", with_key(" \t\n"), k_version, k_verification_not_configured },
        { "built-in key not Base64", with_key("not a key!"), k_version, k_invalid_signing_key },
        { "built-in key not a key file", with_key(testing::base64("untrusted comment: nothing\nAAAA\n")), k_version,
            k_invalid_signing_key },
        { "built-in key is another key", with_key(testing::other_key().public_key), k_version,
            k_staged_signature_invalid },
        { "signature not Base64",
            [](UpdateRig& rig, UpdaterSettings&) {
                restage(rig, [](FoundRelease& release) { release.signature = "%%%"; });
            },
            k_version, k_invalid_update_signature },
        { "signature not a signature file",
            [](UpdateRig& rig, UpdaterSettings&) {
                restage(rig, [](FoundRelease& release) { release.signature = testing::base64("just text"); });
            },
            k_version, k_invalid_update_signature },
        { "trusted comment without a version", signed_as("timestamp:1\tfile:p.bin\tversion 0.2.0"), k_version,
            k_signed_version_mismatch },
        { "signed for another version", signed_as(testing::version_comment("0.2.1")), k_version,
            k_signed_version_mismatch },
        { "the component's own check fails",
            [](UpdateRig& rig, UpdaterSettings&) {
                // Only the release's own public key is replaced while settings keep the test key.
                // The expected answer is the installation-failed text, not a signature text.
                restage(rig, [](FoundRelease& release) { release.public_key = testing::other_key().public_key; });
            },
            k_version, k_installation_failed_no_restart },
        { "installer cannot be started",
            [](UpdateRig& rig, UpdaterSettings&) {
                // The hooks refuse every installer start with permission denied.
                rig.installs().refuse_starts(std::make_error_code(std::errc::permission_denied));
            },
            k_version, k_installation_failed_no_restart },
        { "installer cannot be written",
            [](UpdateRig& rig, UpdaterSettings& settings) {
                // A plain file named "updates" sits where that folder would go in the new data
                // folder, so the installer copy cannot be written there.
                auto const elsewhere = rig.local_data_folder().parent_path() / "blocked";
                fs::create_directories(elsewhere);
                std::ofstream { elsewhere / "updates" } << "a file in the folder's place";
                settings.local_data_folder = [elsewhere]() -> std::expected<fs::path, std::string> {
                    return elsewhere;
                };
            },
            k_version, k_installation_failed_no_restart },
        { "no way to start an installer", [](UpdateRig&, UpdaterSettings& settings) { settings.install_hooks = {}; },
            k_version, k_installation_failed_no_restart },
        { "the installation task fails inside",
            [](UpdateRig& rig, UpdaterSettings&) { rig.installs().throw_on_start(); }, k_version,
            k_installation_failed },
    };
    // Each case gets a fresh site, rig and stage.
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto settings = stage(site, rig);
        // The staged path is recorded here so the test can show that a failure never moves or
        // clears the staged entry.
        auto const staged_before = staged_package(rig.state());
        ASSERT_TRUE(staged_before.has_value()) << c.name;
        c.arrange(rig, settings);
        // The bytes are read after arrange, so the comparison checks only that install_update
        // itself left the file alone.
        auto const staged_bytes = read_file(rig.staging_file());

        auto const answer = rig.call("install_update", testing::install_arguments(c.version), settings);
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.text, c.text) << c.name;
        EXPECT_TRUE(rig.installs().starts().empty()) << c.name << ": an installer was started";
        EXPECT_TRUE(rig.installs().ends().empty()) << c.name << ": the process was ended";
        // busy must be released after every failure.
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
        auto const staged_after = staged_package(rig.state());
        ASSERT_TRUE(staged_after.has_value()) << c.name;
        EXPECT_EQ(staged_after->path, staged_before->path) << c.name;
        EXPECT_EQ(fs::exists(rig.staging_file()), c.staging_file_stays) << c.name;
        // Compared only while the path is still a regular file; the folder case has no bytes to
        // compare.
        if (c.staging_file_stays && fs::is_regular_file(rig.staging_file())) {
            EXPECT_EQ(read_file(rig.staging_file()), staged_bytes) << c.name;
        }
        EXPECT_TRUE(installers_in(rig.staging_file().parent_path()).empty()) << c.name << ": an installer was left";
    }
}

// The installer is copied from the staging file after the command has
// checked that file: a file changed in between must not be started, since
// its copy is not what was checked. The change is made when the
// installation asks for its folder, which it does right before copying.
TEST(InstallUpdate, AFileChangedAfterItsCheckIsNotStarted)
{
    // The same scenario runs once for each signature form.
    for (auto const form : { testing::SignatureForm::Prehashed, testing::SignatureForm::Legacy }) {
        SCOPED_TRACE(form == testing::SignatureForm::Legacy ? "legacy signature" : "prehashed signature");
        ReleaseSite const site;
        UpdateRig rig;
        auto settings = stage(site, rig);
        auto const signature
            = testing::sign(rig.staging_file(), testing::test_key(), testing::version_comment("0.2.0"), form);
        restage(rig, [&](FoundRelease& release) { release.signature = signature; });
        auto const file = rig.staging_file();
        auto const folder = rig.local_data_folder();
        // The data-folder callback flips the middle byte of the staging file each time it runs,
        // then returns the real folder.
        settings.local_data_folder = [file, folder]() -> std::expected<fs::path, std::string> {
            auto bytes = read_file(file);
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
            std::ofstream { file, std::ios::binary | std::ios::trunc } << bytes;
            return folder;
        };

        auto const answer = rig.call("install_update", testing::install_arguments(k_version), settings);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text, k_installation_failed_no_restart);
        EXPECT_TRUE(rig.installs().starts().empty()) << "an installer was started";
        EXPECT_TRUE(rig.installs().ends().empty()) << "the process was ended";
        EXPECT_TRUE(installers_in(file.parent_path()).empty()) << "an installer was left";
        EXPECT_FALSE(rig.state().busy.load());
    }
}

// A staged file that shrinks while the program checks it (another process
// of the user, a full disk, a cache cleaner) fails the check with its text,
// and the program goes on: the check is over the bytes it read, never over
// the file mapped into memory, where the lost pages would end the process.
// The file shrinks once the check has read its first piece (of 1 MiB).
TEST(InstallUpdate, AStagedFileThatShrinksWhileCheckedIsRefused)
{
    struct Case {
        std::string_view name;
        testing::SignatureForm form;
        std::uintmax_t shrunk_to;
    } const cases[] = {
        { "legacy signature, cut to 4 KiB", testing::SignatureForm::Legacy, 4096 },
        { "legacy signature, emptied", testing::SignatureForm::Legacy, 0 },
        { "prehashed signature, cut to 4 KiB", testing::SignatureForm::Prehashed, 4096 },
    };
    test_folders::TempFolder const folder { "tavrin-shrinking-package" };
    auto const file = folder.path() / "verified-package.bin";
    for (auto const& c : cases) {
        // 3 MiB filled with a pattern derived from the index, so the file spans several 1 MiB
        // pieces.
        std::string bytes(std::size_t { 3 } << 20, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 7919) >> 3);
        }
        std::ofstream { file, std::ios::binary | std::ios::trunc } << bytes;
        FoundRelease release;
        release.version = std::string { k_version };
        release.signature = testing::sign(file, testing::test_key(), testing::version_comment(k_version), c.form);
        // As staged: the check holds before the file changes.
        ASSERT_TRUE(verify_staged_package(release, file, testing::test_key().public_key).has_value()) << c.name;

        int pieces = 0;
        // The callback runs once per piece read. On the first piece it shrinks the file to
        // shrunk_to, so later reads find fewer bytes than were signed.
        auto const checked = verify_staged_package(release, file, testing::test_key().public_key, [&] {
            if (++pieces == 1) {
                fs::resize_file(file, c.shrunk_to);
            }
        });
        EXPECT_GE(pieces, 1) << c.name;
        EXPECT_EQ(fs::file_size(file), c.shrunk_to) << c.name;
        ASSERT_FALSE(checked.has_value()) << c.name;
        // A shortened file must give the invalid-signature text and not a read error.
        EXPECT_EQ(checked.error(), k_staged_signature_invalid) << c.name;
    }
}

TEST(InstallUpdate, NothingStagedBusyAndAMarkedSlotAreRefusedAtOnce)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, k_version);
    auto const settings = rig.settings(endpoint);
    auto const install = [&] {
        return rig.call("install_update", testing::install_arguments(k_version), settings);
    };

    // Offered, but not downloaded in this run of the program.
    ASSERT_EQ(rig.call("check_update", "{}", settings).text, offer_json(k_version));
    // With an offer but nothing downloaded, install_update asks for a download and creates no
    // staging file.
    EXPECT_EQ(install().text, k_download_before_installing);
    EXPECT_FALSE(fs::exists(rig.staging_file()));

    ASSERT_EQ(rig.download(std::string { k_version }, settings).text, "null");
    // busy set by hand stands for another command already running. install_update must refuse
    // without clearing it.
    rig.state().busy.store(true);
    EXPECT_EQ(install().text, k_update_already_running);
    EXPECT_TRUE(rig.state().busy.load()) << "busy belongs to the command that runs";
    rig.state().busy.store(false);

    // Arguments without a version are rejected by the dispatcher with its own text.
    EXPECT_EQ(rig.call("install_update", "{}", settings).text, "command install_update missing required key version");
    // mark_failed puts the staged slot in its failed state, which install_update refuses as
    // unavailable without taking busy or starting anything.
    mark_failed(rig.state().staged);
    EXPECT_EQ(install().text, k_update_state_unavailable);
    EXPECT_FALSE(rig.state().busy.load());
    EXPECT_TRUE(rig.installs().starts().empty());
}

} // namespace
} // namespace tavrin::updates
