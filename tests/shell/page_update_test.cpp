// Updating from the window: the page's own first check finds a newer signed
// release on the test release server and opens the update dialog by
// itself; the user approves, the status bar follows the download, and
// "Finish update & restart" saves the draft and hands the package to its
// installer, after which the program ends with status 0. A page that goes
// away in the middle of the download does not stop it.

#include "page_script.h"
#include "program_profile.h"
#include "support/file_contents.h"
#include "support/process_tag.h"
#include "support/release_site.h"
#include "support/signing.h"
#include "support/webdriver_client.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::page_script;
using updates::testing::ReleaseSite;

constexpr char const* k_version = "0.2.0";
constexpr char const* k_notes = "Calmer sync.\nClearer settings.";
constexpr char const* k_package_path = "pkg/tavrin-mail-0.2.0.run";
constexpr char const* k_manifest_path = "releases/latest.json";
// Large enough for several progress messages.
constexpr std::size_t k_package_size = 3 * 1024 * 1024;

template<typename Condition> bool wait_until(Condition condition, std::chrono::seconds limit = 60s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A setup program of the test's own: it writes down how it was started and
// ends; the bytes after its last command only give it a realistic size.
std::string installer_package(fs::path const& marker)
{
    std::string script = "#!/bin/sh\necho \"$@\" >'" + marker.string() + ".partial' && mv '" + marker.string()
        + ".partial' '" + marker.string() + "'\nexit 0\n";
    script.resize(k_package_size, '#');
    return script;
}

// Waits for the update dialog and reports what it shows.
constexpr char const* k_dialog_report = R"(
    const dialog = () => document.querySelector('[role=dialog][aria-label="Application updates"]');
    const report = (shown) => done(shown ? { heading: text('.updatedialog h2'), versions: text('.updatedialog .versions'),
        notes: text('.updatedialog .releasenotes'), button: text('.statusbar .updatebutton') } : null);)";

TEST(PageUpdate, AnOfferedReleaseIsApprovedDownloadedAndHandedToItsInstaller)
{
    for (char const* name : { "DISPLAY", "TAVRIN_TEST_RELEASE_URL" }) {
        ASSERT_NE(std::getenv(name), nullptr) << name << " is not set: start the test services first";
    }
    testing::ProgramProfile const profile(
        fs::temp_directory_path() / ("tavrin-page-update-" + test_names::process_tag()));
    ASSERT_TRUE(profile.started()) << "the private keyring did not start";
    fs::path const& scratch = profile.scratch();

    // Release 0.2.0, whose package answers only half its bytes until the test lets it go on.
    ReleaseSite const site;
    fs::path const marker = scratch / "installer-ran";
    std::string const package = installer_package(marker);
    site.write(k_package_path, package);
    auto const signature = updates::testing::sign(
        site.file(k_package_path), updates::testing::test_key(), updates::testing::version_comment(k_version));
    nlohmann::json const manifest { { "version", k_version }, { "notes", k_notes },
        { "platforms",
            { { "linux-x86_64",
                { { "url", site.url(k_package_path, site.hold_query("go")) }, { "signature", signature } } } } } };
    site.write(k_manifest_path, manifest.dump());
    setenv("TAVRIN_TEST_UPDATE_ENDPOINT", site.url(k_manifest_path).c_str(), 1);

    // The driver starts the program through a launcher that keeps its exit status.
    fs::path const status_file = scratch / "exit-status";
    fs::path const launcher = scratch / "launch";
    std::ofstream(launcher) << "#!/bin/sh\n'" TAVRIN_MAIL_EXE "' \"$@\"\necho $? >'" << status_file.string()
                            << ".partial' && mv '" << status_file.string() << ".partial' '" << status_file.string()
                            << "'\n";
    fs::permissions(launcher, fs::perms::owner_all);
    auto driver = testing::WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto const launched = std::chrono::steady_clock::now();
    auto session = driver->new_session(launcher.string(), { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();

    // The first check, 10 s after start, finds the release: the dialog opens by itself.
    auto offered = driver->execute_async(*session, page_script(std::string(k_dialog_report) + R"(
        until(dialog, report, 28000);)"));
    ASSERT_TRUE(offered.has_value()) << offered.error();
    auto const seconds_to_offer = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    nlohmann::json const offer_shown { { "heading", "A fresh version is ready" },
        { "versions", "Installed v0.1.1 → v0.2.0" }, { "notes", k_notes }, { "button", "Updates" } };
    ASSERT_EQ(*offered, offer_shown);
    EXPECT_GE(seconds_to_offer, 10.0);
    std::cout << "update offered " << seconds_to_offer << " s after launch\n";

    // Approved, the download stops halfway: the button and the dialog show 50%.
    auto halfway = driver->execute_async(*session, page_script(R"(
        button('Approve & update in background').click();
        until(() => text('.statusbar .updatebutton') === 'Updating 50%', (met) => done({ met: !!met,
            button: text('.statusbar .updatebutton'), progress: text('.downloadprogress span'),
            line: text('.updatedialog .updatebody > p:not(.versions)') }));)"));
    ASSERT_TRUE(halfway.has_value()) << halfway.error();
    EXPECT_EQ((*halfway)["met"], true) << halfway->dump();
    EXPECT_TRUE(testing::matches((*halfway)["progress"], R"(^50% · 1\.5 MB$)")) << halfway->dump();
    EXPECT_EQ(
        (*halfway)["line"], "Downloading securely in the background. You can close this window and keep working.");

    // The page goes away (a reload) while the download waits; the core
    // finishes and stages it all the same.
    // The old document is marked so that only the new one's list counts.
    auto reloaded = driver->execute_async(*session, "window.reloadPending = true; location.reload(); done(true);");
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    EXPECT_TRUE(wait_until([&] {
        auto const loaded = driver->execute_async(
            *session, "done(!window.reloadPending && !!document.querySelector('.virtualrow'));");
        return loaded.has_value() && *loaded == true;
    })) << "the page did not come back after the reload";
    auto fresh = driver->execute_async(*session, page_script(R"(
        until(() => document.querySelector('.virtualrow'), () => done(text('.statusbar .updatebutton')));)"));
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(*fresh, "Updates");
    site.release("go");
    fs::path const staging = scratch / "cache" / "dev.tavrin.mail" / "updates" / "verified-package.bin";
    EXPECT_TRUE(wait_until([&] { return fs::exists(staging) && test_files::read_file(staging) == package; }))
        << "the download of the page that went away was not staged";

    // The new page's own first check is answered from the staged release,
    // without asking the server again, and opens the dialog by itself.
    auto staged_offer = driver->execute_async(*session, page_script(std::string(k_dialog_report) + R"(
        until(dialog, report, 28000);)"));
    ASSERT_TRUE(staged_offer.has_value()) << staged_offer.error();
    EXPECT_EQ(*staged_offer, offer_shown);
    EXPECT_EQ(site.requests_for(k_manifest_path), 1U);

    // Approved again, the package comes whole: "Ready when you are".
    auto ready = driver->execute_async(*session, page_script(R"(
        button('Approve & update in background').click();
        until(() => text('.updatedialog h2') === 'Ready when you are', (met) => done({ met: !!met,
            button: text('.statusbar .updatebutton'), line: text('.updatedialog .updatebody > p:not(.versions)'),
            actions: [...document.querySelectorAll('.updateactions button')].map((b) => b.textContent) }));)"));
    ASSERT_TRUE(ready.has_value()) << ready.error();
    EXPECT_EQ(*ready,
        (nlohmann::json {
            { "met", true },
            { "button", "Update ready" },
            { "line",
                "The signed package has been downloaded. Finish when you’re ready; your draft will "
                "be saved first. The app may close while the installer runs." },
            { "actions", { "Finish update & restart", "Later" } },
        }));

    // A draft typed and left before its autosave ran; finishing saves it,
    // then the installer starts and the program ends.
    auto finishing = driver->execute_async(*session, page_script(R"(
        button('Later').click();
        document.querySelector('.sidebar .newmessage').click();
        setField(fieldLabelled('To'), 'ann@example.com');
        setField(fieldLabelled('Subject'), 'Across the update');
        setField(document.querySelector('textarea[aria-label="Message body"]'), 'Typed just before finishing.');
        button('Close dialog').click();
        button('Update ready').click();
        until(() => button('Finish update & restart'), () => {
            button('Finish update & restart').click();
            done({ heading: text('.updatedialog h2'), line: text('.updatedialog .updatebody > p:not(.versions)'),
                closeDisabled: button('Close update dialog').disabled, later: !!button('Later') });
        });)"));
    ASSERT_TRUE(finishing.has_value()) << finishing.error();
    EXPECT_EQ(*finishing,
        (nlohmann::json { { "heading", "Application updates" },
            { "line", "Saving your draft and starting installation…" }, { "closeDisabled", true },
            { "later", false } }));

    ASSERT_TRUE(wait_until([&] { return fs::exists(status_file); })) << "the program did not end";
    EXPECT_EQ(test_files::read_file(status_file), "0\n");
    ASSERT_TRUE(wait_until([&] { return fs::exists(marker); })) << "the installer did not run";
    EXPECT_TRUE(test_files::read_file(marker).starts_with("--passive --update --after-pid "))
        << test_files::read_file(marker);

    auto const draft
        = profile.headless_call({ { "id", 1 }, { "command", "load_draft" }, { "args", nlohmann::json::object() } });
    EXPECT_EQ(
        draft["result"], (nlohmann::json { "ann@example.com", "Across the update", "Typed just before finishing." }))
        << draft.dump();
    driver->delete_session(*session);
    profile.remove_program_files();
}

} // namespace
} // namespace tavrin::shell
