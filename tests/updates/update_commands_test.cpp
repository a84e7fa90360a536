// The update commands through the core's dispatcher, against the test
// release server: check_update and download_update for every server answer
// and state that matters.

#include "published_release.h"
#include "support/release_site.h"
#include "support/signing.h"
#include "support/temp_folder.h"
#include "update_rig.h"
#include "updates/update_texts.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReleaseSite;
using testing::SignatureForm;
using testing::SigningKey;
using testing::UpdateRig;
using namespace testing::published;

// The names in the staging folder; none when there is no folder.
std::set<std::string> staging_folder_entries(UpdateRig const& rig)
{
    std::set<std::string> names;
    std::error_code error;
    // Any error, including a staging folder that was never made, ends the loop quietly and leaves
    // the set empty.
    for (fs::directory_iterator entry { rig.staging_file().parent_path(), error }, end; !error && entry != end;
        entry.increment(error)) {
        names.insert(entry->path().filename().string());
    }
    return names;
}

// One row of the check table. resolved says whether the command resolved or was rejected; answer
// is the text in either case.
struct CheckCase {
    std::string_view name;
    // Arranges the server's side and answers the endpoint to configure.
    std::function<std::string(ReleaseSite const&)> arrange;
    bool resolved;
    std::string answer;
    std::string_view kept_release; // "none" when no release is kept
};

TEST(CheckUpdate, AnswersEachServerAnswer)
{
    // A manifest with the package at the top level and the version under key ("version" or
    // "name"), without notes.
    auto const top_level = [](std::string_view version, std::string_view key) {
        return [version, key](ReleaseSite const& site) {
            auto const package = publish(site, "pkg/p.bin");
            site.write(k_manifest_path,
                nlohmann::json { { key, version }, { "url", package.url }, { "signature", package.signature } }.dump());
            return site.url(k_manifest_path);
        };
    };
    // A manifest offering 0.2.0 whose package URL comes from make_url, so the URL is the only
    // thing that differs from a good offer.
    auto const download_url = [](std::function<std::string(ReleaseSite const&)> make_url) {
        return [make_url](ReleaseSite const& site) {
            auto const package = publish(site, "pkg/p.bin");
            site.write(k_manifest_path, manifest("0.2.0", make_url(site), package.signature));
            return site.url(k_manifest_path);
        };
    };
    // Serves body as the manifest unchanged; query tells the test server how to answer, e.g.
    // status=204.
    auto const served = [](std::string_view body, std::string_view query = {}) {
        return [body, query](ReleaseSite const& site) {
            site.write(k_manifest_path, body);
            return site.url(k_manifest_path, query);
        };
    };
    // A manifest offering 0.2.0, padded with leading blanks to `size` bytes.
    auto const manifest_of_size = [](std::uint64_t size, std::string_view query = {}) {
        return [size, query](ReleaseSite const& site) {
            auto const package = publish(site, "pkg/p.bin");
            auto const text = manifest("0.2.0", package.url, package.signature);
            // Leading blanks are allowed before a JSON value, so only the size changes; size must
            // not be below the manifest's own length.
            site.write(k_manifest_path, std::string(size - text.size(), ' ') + text);
            return site.url(k_manifest_path, query);
        };
    };
    // Copied into std::string so that rows can hold them alongside offer_json's answers.
    std::string const not_approved { k_update_server_not_approved };
    std::string const could_not_check { k_could_not_check };

    // The running version is 0.1.1, so only a higher version is offered, including a pre-release
    // of a higher one; a pre-release of 0.1.1 ranks below 0.1.1 itself. Every failed row expects
    // no kept release, since each rig starts empty. The address rows show the approval rule: a
    // package on another port of the same host, with a query, is approved. Another host, http, a
    // user name, a password or any fragment, even an empty one, is not.
    CheckCase const cases[] = {
        { "newer release", [](ReleaseSite const& site) { return offer(site, "0.2.0"); }, true, offer_json("0.2.0"),
            "0.2.0" },
        { "newer pre-release", [](ReleaseSite const& site) { return offer(site, "0.2.0-beta.1"); }, true,
            offer_json("0.2.0-beta.1"), "0.2.0-beta.1" },
        { "version under `name`, no notes, package at the top", top_level("0.2.0", "name"), true,
            offer_json("0.2.0", std::nullopt), "0.2.0" },
        { "the running version", [](ReleaseSite const& site) { return offer(site, "0.1.1"); }, true, k_nothing_offered,
            "none" },
        { "a lower version", top_level("0.1.0", "version"), true, k_nothing_offered, "none" },
        { "a pre-release of the running version", top_level("0.1.1-rc.1", "version"), true, k_nothing_offered, "none" },
        { "204 No Content", served("", "status=204"), true, k_nothing_offered, "none" },
        { "manifest without Content-Length", [](ReleaseSite const& site) { return offer(site, "0.2.0") + "?chunked"; },
            true, offer_json("0.2.0"), "0.2.0" },
        { "manifest of the largest size taken", manifest_of_size(k_max_manifest_bytes), true, offer_json("0.2.0"),
            "0.2.0" },
        { "manifest a byte larger", manifest_of_size(k_max_manifest_bytes + 1), false, could_not_check, "none" },
        { "manifest a byte larger, without Content-Length", manifest_of_size(k_max_manifest_bytes + 1, "chunked"),
            false, could_not_check, "none" },
        { "500", served("{}", "status=500"), false, could_not_check, "none" },
        { "no manifest (404)", [](ReleaseSite const& site) { return site.url("missing/latest.json"); }, false,
            could_not_check, "none" },
        { "a redirect",
            [](ReleaseSite const& site) { return site.url(k_manifest_path, "redirect=https://x.invalid/"); }, false,
            could_not_check, "none" },
        { "not JSON", served("<html>update</html>"), false, could_not_check, "none" },
        { "no package for linux-x86_64",
            served(
                R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x.invalid/p","signature":"s"}}})"),
            false, could_not_check, "none" },
        { "publication time not RFC 3339",
            served(R"({"version":"0.2.0","pub_date":"yesterday","url":"https://x.invalid/p","signature":"s"})"), false,
            could_not_check, "none" },
        { "package on another host",
            download_url([](ReleaseSite const& site) { return site.url_on_host("localhost", "pkg/p.bin"); }), false,
            not_approved, "none" },
        { "package over http", download_url([](ReleaseSite const& site) {
             auto url = site.url("pkg/p.bin");
             // Replaces the five characters "https" with "http".
             return url.replace(0, 5, "http");
         }),
            false, not_approved, "none" },
        { "package with a user name",
            download_url([](ReleaseSite const& site) { return site.url_on_host("updater@127.0.0.1", "pkg/p.bin"); }),
            false, not_approved, "none" },
        { "package with a password",
            download_url([](ReleaseSite const& site) { return site.url_on_host(":secret@127.0.0.1", "pkg/p.bin"); }),
            false, not_approved, "none" },
        { "package with a fragment",
            download_url([](ReleaseSite const& site) { return site.url("pkg/p.bin") + "#sha"; }), false, not_approved,
            "none" },
        { "package with an empty fragment",
            download_url([](ReleaseSite const& site) { return site.url("pkg/p.bin") + "#"; }), false, not_approved,
            "none" },
        { "package on the same host, another port, with a query", download_url([](ReleaseSite const& site) {
             auto url = site.url("pkg/p.bin", "x=1");
             auto const port = url.find(':', std::string_view { "https:" }.size()) + 1;
             return url.replace(port, url.find('/', port) - port, "1");
         }),
            true, offer_json("0.2.0"), "0.2.0" },
        { "endpoint not a URL", [](ReleaseSite const&) { return std::string { "releases/latest.json" }; }, false,
            std::string { k_invalid_update_server }, "none" },
        { "endpoint over http", [](ReleaseSite const& site) { return site.url(k_manifest_path).replace(0, 5, "http"); },
            false, not_approved, "none" },
    };
    // Each row gets its own server and rig, so no release and no request count carries over to the
    // next row.
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto const endpoint = c.arrange(site);
        auto const answer = rig.check(endpoint);
        EXPECT_EQ(answer.resolved, c.resolved) << c.name;
        EXPECT_EQ(answer.text, c.answer) << c.name;
        EXPECT_EQ(offered_version(rig.state()), c.kept_release) << c.name;
        // busy must be cleared whether the check resolved or not.
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
    }
}

TEST(CheckUpdate, StalledManifestEndsAtTheTimeLimit)
{
    ReleaseSite const site;
    UpdateRig rig;
    // The manifest itself is valid; the stall query keeps the body from arriving in full, so only
    // the time limit can end the call.
    site.write(k_manifest_path, std::string(4096, ' ') + manifest("0.2.0", "https://x.invalid/p", "s"));
    auto settings = rig.settings(site.url(k_manifest_path, "stall"));
    // Two seconds keeps the test short; the answer is the same could-not-check text as any other
    // failed fetch.
    settings.manifest_time_limit = 2s;
    auto const answer = rig.call("check_update", "{}", settings);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, k_could_not_check);
}

TEST(CheckUpdate, FailedCheckKeepsTheEarlierReleaseAndNoContentForgetsIt)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    EXPECT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));

    // A 500 answers could-not-check but keeps the 0.2.0 found earlier, which the resolving
    // download below shows.
    auto const failed = rig.check(site.url(k_manifest_path, "status=500"));
    EXPECT_EQ(failed.text, k_could_not_check);
    EXPECT_EQ(offered_version(rig.state()), "0.2.0");
    auto const kept = rig.download("0.2.0", rig.settings(endpoint));
    EXPECT_TRUE(kept.resolved) << kept.text;

    // A staged release answers without asking, so the 204 goes to a fresh state.
    UpdateRig fresh;
    EXPECT_EQ(fresh.check(endpoint).text, offer_json("0.2.0"));
    // A 204 answers nothing offered and forgets the kept release, so a later download of 0.2.0 is
    // refused.
    EXPECT_EQ(fresh.check(site.url(k_manifest_path, "status=204")).text, k_nothing_offered);
    EXPECT_EQ(offered_version(fresh.state()), "none");
    auto const forgotten = fresh.download("0.2.0", fresh.settings(endpoint));
    EXPECT_FALSE(forgotten.resolved);
    EXPECT_EQ(forgotten.text, k_update_no_longer_available);
}

TEST(CheckUpdate, RequestsCarryTheirAcceptHeaderAndOurUserAgent)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    ASSERT_TRUE(rig.download("0.2.0", rig.settings(endpoint)).resolved);
    auto const requests = site.requests();
    // Exactly two requests, the manifest and then the package; a check never fetched the package
    // itself.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].at("accept"), "application/json");
    EXPECT_EQ(requests[1].at("accept"), "application/octet-stream");
    for (auto const& request : requests) {
        // 0.1.1 is the running version that checks compare offers against.
        EXPECT_EQ(request.at("user_agent"), "tavrin-mail/0.1.1");
    }
}

TEST(UpdateCommands, RedirectsAreAnsweredNotFollowed)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    // The old address redirects to the real manifest; the check fails and the target is never
    // asked for.
    auto const moved = rig.check(site.url("old/latest.json", "redirect=" + endpoint));
    EXPECT_EQ(moved.text, k_could_not_check);
    EXPECT_EQ(site.requests_for(k_manifest_path), 0U);

    auto const package = publish(site, "pkg/real.bin");
    // The manifest is valid and the package behind the redirect is correctly signed, so only the
    // redirect can make the download fail.
    site.write(
        k_manifest_path, manifest("0.2.0", site.url("pkg/old.bin", "redirect=" + package.url), package.signature));
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    auto const channel = std::make_shared<testing::RecordingChannel>();
    auto const download = rig.download("0.2.0", rig.settings(endpoint), channel);
    EXPECT_EQ(download.text, k_download_failed);
    EXPECT_EQ(site.requests_for("pkg/real.bin"), 0U);
    // No progress messages, because no package bytes arrived.
    EXPECT_TRUE(channel->messages().empty());
    EXPECT_FALSE(fs::exists(rig.staging_file()));
}

TEST(DownloadUpdate, WithoutAMatchingOfferNothingIsRequested)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    auto const settings = rig.settings(endpoint);
    // A download is refused until a check has offered exactly this version string.
    EXPECT_EQ(rig.download("0.2.0", settings).text, k_update_no_longer_available); // no check yet
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    // A v prefix or a trailing blank is a different string, so both are refused.
    EXPECT_EQ(rig.download("v0.2.0", settings).text, k_update_no_longer_available);
    EXPECT_EQ(rig.download("0.2.0 ", settings).text, k_update_no_longer_available);
    // A newer offer after the approval of an older one.
    ASSERT_EQ(rig.check(offer(site, "0.3.0")).text, offer_json("0.3.0"));
    // After 0.3.0 is offered, the earlier approval for 0.2.0 no longer counts.
    EXPECT_EQ(rig.download("0.2.0", settings).text, k_update_no_longer_available);
    // Neither package was requested, so every refusal comes before any request.
    EXPECT_EQ(site.requests_for("pkg/0.2.0.bin") + site.requests_for("pkg/0.3.0.bin"), 0U);
    EXPECT_FALSE(rig.state().busy.load());
}

// One row of the download table; query is appended to the package URL only.
struct DownloadCase {
    std::string_view name;
    std::function<Package(ReleaseSite const&)> publish;
    std::string_view query;
    bool staged;
    bool announced_size; // progress messages carry the total
};

TEST(DownloadUpdate, StagesOnlyAPackageSignedForTheOfferedVersion)
{
    // key is a function pointer because both key getters build their key lazily, on the first call
    // inside a row.
    auto const signed_with = [](SigningKey const& (*key)(), std::string_view signed_for, SignatureForm form) {
        return [key, signed_for, form](ReleaseSite const& site) {
            return publish(site, "pkg/p.bin", key(), signed_for, form);
        };
    };
    auto const good = signed_with(&testing::test_key, "0.2.0", SignatureForm::Prehashed);
    // A signature for v0.2.0 still stages 0.2.0. Another key, another version, a trusted comment
    // without a version, a changed byte or a 500 each fail.
    DownloadCase const cases[] = {
        { "pre-hashed signature", good, {}, true, true },
        { "legacy signature", signed_with(&testing::test_key, "0.2.0", SignatureForm::Legacy), {}, true, true },
        { "signed for v0.2.0", signed_with(&testing::test_key, "v0.2.0", SignatureForm::Prehashed), {}, true, true },
        { "no Content-Length", good, "chunked", true, false },
        { "another key", signed_with(&testing::other_key, "0.2.0", SignatureForm::Prehashed), {}, false, true },
        { "signed for another version", signed_with(&testing::test_key, "0.3.0", SignatureForm::Prehashed), {}, false,
            true },
        { "no version signed", signed_with(&testing::test_key, "timestamp:1\tfile:p.bin", SignatureForm::Prehashed), {},
            false, true },
        { "package changed after signing",
            [](ReleaseSite const& site) {
                auto package = publish(site, "pkg/p.bin");
                package.bytes.back() = static_cast<char>(package.bytes.back() ^ 1);
                site.write("pkg/p.bin", package.bytes);
                return package;
            },
            {}, false, true },
        { "500", good, "status=500", false, true },
    };
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto const package = c.publish(site);
        auto const url = c.query.empty() ? package.url : package.url + "?" + std::string { c.query };
        site.write(k_manifest_path, manifest("0.2.0", url, package.signature));
        auto const endpoint = site.url(k_manifest_path);
        // The check makes 0.2.0 the offer that the download must match.
        ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0")) << c.name;
        auto const channel = std::make_shared<testing::RecordingChannel>();
        auto const answer = rig.download("0.2.0", rig.settings(endpoint), channel);
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
        // Even a failed download keeps the offered release, so the offer can be tried again.
        EXPECT_EQ(offered_version(rig.state()), "0.2.0") << c.name;
        auto const staged = staged_package(rig.state());
        if (!c.staged) {
            EXPECT_FALSE(answer.resolved) << c.name;
            EXPECT_EQ(answer.text, k_download_failed) << c.name;
            EXPECT_FALSE(staged.has_value()) << c.name;
            // A failure must leave neither the staging file nor any temporary file in the folder.
            EXPECT_FALSE(fs::exists(rig.staging_file())) << c.name << ": something was written";
            EXPECT_EQ(staging_folder_entries(rig), std::set<std::string> {}) << c.name << ": something was left";
            continue;
        }
        EXPECT_TRUE(answer.resolved) << c.name << ": " << answer.text;
        EXPECT_EQ(answer.text, "null") << c.name;
        ASSERT_TRUE(staged.has_value()) << c.name;
        EXPECT_EQ(staged->path, rig.staging_file()) << c.name;
        EXPECT_EQ(staged->release->version, "0.2.0") << c.name;
        EXPECT_EQ(read_file(rig.staging_file()), package.bytes) << c.name;
        // After a success only verified-package.bin is left, with no incoming file beside it.
        EXPECT_EQ(staging_folder_entries(rig), std::set<std::string> { "verified-package.bin" }) << c.name;
        struct stat file {};
        ASSERT_EQ(::stat(rig.staging_file().c_str(), &file), 0);
        // Only the permission bits are compared: the file must be readable and writable by its
        // owner alone.
        EXPECT_EQ(file.st_mode & 0777, 0600U) << c.name;
        struct stat folder {};
        ASSERT_EQ(::stat(rig.staging_file().parent_path().c_str(), &folder), 0);
        // The staging folder must be 0700, open to its owner only.
        EXPECT_EQ(folder.st_mode & 0777, 0700U) << c.name;

        // One message per chunk, counting up to the whole package.
        auto const messages = channel->messages();
        // At least two messages, so a single final message with the whole size does not pass.
        ASSERT_GE(messages.size(), 2U) << c.name;
        std::uint64_t previous = 0;
        for (auto const& text : messages) {
            auto const message = nlohmann::json::parse(text);
            ASSERT_EQ(message.size(), 2U) << text;
            // The text must start with the downloaded member, so the member order is part of the
            // message format.
            EXPECT_EQ(text.rfind("{\"downloaded\":", 0), 0U) << text;
            auto const downloaded = message.at("downloaded").get<std::uint64_t>();
            // Counts rise strictly, so a repeated or shrinking count fails.
            EXPECT_GT(downloaded, previous) << c.name;
            previous = downloaded;
            if (c.announced_size) {
                EXPECT_EQ(message.at("total"), k_package_size) << c.name;
            } else {
                EXPECT_TRUE(message.at("total").is_null()) << c.name;
            }
        }
        // The last count equals the whole package.
        EXPECT_EQ(previous, k_package_size) << c.name;
    }
}

TEST(DownloadUpdate, StalledPackageEndsAtTheTimeLimitAndWritesNothing)
{
    ReleaseSite const site;
    UpdateRig rig;
    // The stall query is on the package URL only, so the manifest arrives and the check resolves.
    auto settings = rig.settings(offer(site, "0.2.0", "stall"));
    // The package limit of 4 s, not a closed connection, ends the download after part of the
    // package has come in.
    settings.package_time_limit = 4s;
    ASSERT_EQ(rig.call("check_update", "{}", settings).text, offer_json("0.2.0"));
    auto const channel = std::make_shared<testing::RecordingChannel>();
    auto const answer = rig.download("0.2.0", settings, channel);
    EXPECT_EQ(answer.text, k_download_failed);
    EXPECT_FALSE(channel->messages().empty()) << "the first half arrived";
    EXPECT_FALSE(fs::exists(rig.staging_file()));
    // A cut-off download leaves no partial file behind.
    EXPECT_EQ(staging_folder_entries(rig), std::set<std::string> {});
}

struct SizeCase {
    std::string_view name;
    std::string query; // how the server sends the package
    std::uint64_t limit; // the package size limit of the settings
    bool staged;
    // The most bytes reported before the refusal (0: refused before the body).
    std::uint64_t most_reported;
};

// The server decides how much it sends: a package announced past the limit
// is refused before its body, one that grows past it is cut off there, and
// neither leaves anything behind. Without the limit, the announced case
// would wait for bytes that never come until the download's time limit.
TEST(DownloadUpdate, APackagePastTheSizeLimitIsRefusedAndNothingIsStaged)
{
    // announce= makes the server claim a size and send nothing, so only a refusal on the claimed
    // size ends that row early. The other rows lower the limit to k_package_size - 1, one byte
    // less than the real package. At exactly k_package_size the package is staged both with and
    // without Content-Length.
    SizeCase const cases[] = {
        { "announced far past the limit, sent never", "announce=" + std::to_string(k_max_package_bytes + 1),
            k_max_package_bytes, false, 0 },
        { "announced a byte past the limit", {}, k_package_size - 1, false, 0 },
        { "grows past the limit without Content-Length", "chunked", k_package_size - 1, false, k_package_size - 1 },
        { "exactly the limit", {}, k_package_size, true, k_package_size },
        { "exactly the limit without Content-Length", "chunked", k_package_size, true, k_package_size },
    };
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto settings = rig.settings(offer(site, "0.2.0", c.query));
        settings.package_size_limit = c.limit;
        // Only a safety net: every case ends long before it.
        settings.package_time_limit = 120s;
        ASSERT_EQ(rig.call("check_update", "{}", settings).text, offer_json("0.2.0")) << c.name;
        auto const channel = std::make_shared<testing::RecordingChannel>();
        auto const answer = rig.download("0.2.0", settings, channel);
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
        std::uint64_t reported = 0;
        for (auto const& text : channel->messages()) {
            // Keeps the last count reported, which is the highest since counts rise.
            reported = nlohmann::json::parse(text).at("downloaded").get<std::uint64_t>();
        }
        // EXPECT_LE, so a row expecting 0 also passes when no message came at all.
        EXPECT_LE(reported, c.most_reported) << c.name;
        if (c.staged) {
            EXPECT_EQ(answer.text, "null") << c.name;
            // offer put the 0.2.0 package at pkg/0.2.0.bin, so its bytes are package_bytes of that
            // path.
            EXPECT_EQ(read_file(rig.staging_file()), package_bytes("pkg/0.2.0.bin")) << c.name;
            continue;
        }
        EXPECT_EQ(answer.text, k_download_failed) << c.name;
        EXPECT_FALSE(staged_package(rig.state()).has_value()) << c.name;
        EXPECT_EQ(staging_folder_entries(rig), std::set<std::string> {}) << c.name;
    }
}

TEST(DownloadUpdate, RemovesWhatADownloadCutOffEarlierLeftBehind)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    // As a download leaves its file when the program ends half-way.
    fs::create_directories(rig.staging_file().parent_path());
    // A file with the incoming- prefix that no running download owns.
    std::ofstream { rig.staging_file().parent_path() / "incoming-Ab12Cd" } << "half a package";
    ASSERT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, "null");
    // The next successful download removes it, and only the verified package remains.
    EXPECT_EQ(staging_folder_entries(rig), std::set<std::string> { "verified-package.bin" });
}

// A staging folder of the user's found with a mode other than 0700 is set
// back to 0700 before anything is written into it.
TEST(DownloadUpdate, AStagingFolderFoundWiderIsMadePrivate)
{
    // 0500 also gives a folder the owner cannot write into, so the mode must be restored before
    // anything is written.
    for (fs::perms const mode : { fs::perms { 0755 }, fs::perms { 0777 }, fs::perms { 0500 } }) {
        ReleaseSite const site;
        UpdateRig rig;
        auto const endpoint = offer(site, "0.2.0");
        ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
        auto const folder = rig.staging_file().parent_path();
        fs::create_directories(folder);
        fs::permissions(folder, mode);
        EXPECT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, "null") << static_cast<int>(mode);
        // owner_all is 0700.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all) << static_cast<int>(mode);
        EXPECT_EQ(read_file(rig.staging_file()), package_bytes("pkg/0.2.0.bin")) << static_cast<int>(mode);
    }
}

// A user no test runs as (nobody).
constexpr uid_t k_another_user = 65534;

// The staging folder and the program's folder above it are the program's
// own: one that is a link (to a folder of the user's, say) or another
// user's is refused before anything is changed or removed in it or
// through it.
TEST(DownloadUpdate, AStagingFolderThatIsALinkOrAnotherUsersIsRefusedUntouched)
{
    struct Case {
        std::string_view name;
        // Puts the folder in place; answers the folder the user's files are in.
        std::function<fs::path(UpdateRig&, fs::path const& users_folder)> arrange;
        // Rows that give a folder to another user run only as root and are skipped otherwise.
        bool needs_root = false;
    } const cases[] = {
        { "the staging folder a link",
            [](UpdateRig& rig, fs::path const& users_folder) {
                fs::create_directories(rig.local_data_folder());
                // The staging folder itself is a link to the user's folder.
                fs::create_directory_symlink(users_folder, rig.staging_file().parent_path());
                return users_folder;
            } },
        { "the program's folder a link",
            [](UpdateRig& rig, fs::path const& users_folder) {
                fs::create_directories(rig.local_data_folder().parent_path());
                fs::create_directory_symlink(users_folder, rig.local_data_folder());
                // The program's folder is the link, and its updates folder is in the user's folder
                // at 0755, so the staging folder is reached through the link.
                fs::create_directory(users_folder / "updates");
                fs::permissions(users_folder / "updates", fs::perms { 0755 });
                return users_folder / "updates";
            } },
        { "a dangling link in the staging folder's place",
            [](UpdateRig& rig, fs::path const& users_folder) {
                fs::create_directories(rig.local_data_folder());
                // A link whose target is missing; following it to create a folder would make
                // users_folder/missing, which is checked below.
                fs::create_directory_symlink(users_folder / "missing", rig.staging_file().parent_path());
                return users_folder;
            } },
        // Only root can give a folder to another user.
        { "the program's folder another user's",
            [](UpdateRig& rig, fs::path const&) {
                auto const folder = rig.staging_file().parent_path();
                fs::create_directories(folder);
                fs::permissions(folder, fs::perms { 0755 });
                // Only the program's folder goes to nobody; the staging folder below it stays the
                // test user's.
                EXPECT_EQ(::chown(rig.local_data_folder().c_str(), k_another_user, k_another_user), 0);
                return folder;
            },
            true },
    };
    for (auto const& c : cases) {
        if (c.needs_root && ::geteuid() != 0) {
            continue;
        }
        ReleaseSite const site;
        UpdateRig rig;
        test_folders::TempFolder const users { "tavrin-users-folder" };
        auto const users_folder = users.path() / "Downloads";
        fs::create_directory(users_folder);
        fs::permissions(users_folder, fs::perms { 0755 });
        auto const endpoint = offer(site, "0.2.0");
        ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0")) << c.name;
        auto const files = c.arrange(rig, users_folder);
        fs::create_directories(files);
        // Files with names of the kind a download itself writes, so any removal or replacement in
        // the user's folder shows below.
        for (auto const* name : { "incoming-report.pdf", "installer-tool.run" }) {
            std::ofstream { files / name } << "the user's own";
        }
        // The mode is recorded so that any chmod through the link or on the folder also shows.
        auto const mode = fs::status(files).permissions() & fs::perms::mask;

        // Every row answers the same no-space-or-permission text.
        EXPECT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, k_no_space_or_permission) << c.name;
        EXPECT_FALSE(staged_package(rig.state()).has_value()) << c.name;
        EXPECT_EQ(fs::status(files).permissions() & fs::perms::mask, mode) << c.name;
        std::set<std::string> left;
        for (auto const& entry : fs::directory_iterator(files)) {
            left.insert(entry.path().filename().string());
        }
        EXPECT_EQ(left, (std::set<std::string> { "incoming-report.pdf", "installer-tool.run" })) << c.name;
        // The dangling link was not followed to create its target.
        EXPECT_FALSE(fs::exists(users_folder / "missing")) << c.name;
    }
}

TEST(DownloadUpdate, APageThatWentAwayDoesNotStopTheDownload)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    // The channel is built with true to act as a page that went away; it still records each
    // message it is offered.
    auto const gone = std::make_shared<testing::RecordingChannel>(true);
    auto const answer = rig.download("0.2.0", rig.settings(endpoint), gone);
    EXPECT_EQ(answer.text, "null");
    EXPECT_GE(gone->messages().size(), 2U) << "every chunk was still offered to the channel";
    auto const staged = staged_package(rig.state());
    ASSERT_TRUE(staged.has_value());
    EXPECT_EQ(staged->release->version, "0.2.0");
}

TEST(DownloadUpdate, ASecondDownloadReplacesTheStagingFile)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    ASSERT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, "null");
    // Overwrites the staged file with other bytes; the second download must replace it, not trust
    // what is there.
    std::ofstream { rig.staging_file(), std::ios::trunc } << "changed on disk, and longer than nothing";
    ASSERT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, "null");
    EXPECT_EQ(read_file(rig.staging_file()), package_bytes("pkg/0.2.0.bin"));
    // The package is fetched again rather than reused from disk.
    EXPECT_EQ(site.requests_for("pkg/0.2.0.bin"), 2U);
    std::shared_ptr<FoundRelease const> offered;
    {
        auto release = rig.state().release.lock();
        ASSERT_TRUE(release.has_value());
        offered = **release;
    }
    auto const staged = staged_package(rig.state());
    ASSERT_TRUE(staged.has_value());
    // The staged package holds the very FoundRelease kept as the offer, compared by pointer.
    EXPECT_EQ(staged->release, offered);
}

TEST(CheckUpdate, AStagedReleaseIsAnsweredWithoutAskingTheServer)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    ASSERT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, "null");
    // Publishing 0.3.0 rewrites the same manifest path, so the endpoint now offers 0.3.0.
    ASSERT_EQ(offer(site, "0.3.0"), endpoint);
    auto const asked = site.requests_for(k_manifest_path);
    // The staged 0.2.0 is answered without a request, even by an endpoint that would answer 500.
    EXPECT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    EXPECT_EQ(rig.check(site.url(k_manifest_path, "status=500")).text, offer_json("0.2.0"));
    EXPECT_EQ(site.requests_for(k_manifest_path), asked);
    EXPECT_EQ(offered_version(rig.state()), "0.2.0");
}

TEST(UpdateCommands, BusyRefusesOtherUpdateCommandsWhileADownloadRuns)
{
    ReleaseSite const site;
    UpdateRig rig;
    // The server holds the package back under the name go until site.release("go") below, which
    // keeps the download running.
    auto const endpoint = offer(site, "0.2.0", site.hold_query("go"));
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    auto const channel = std::make_shared<testing::RecordingChannel>();
    auto const running
        = rig.start("download_update", testing::download_arguments("0.2.0"), rig.settings(endpoint), channel);
    // The first progress message shows the download is under way, so busy is set.
    ASSERT_TRUE(channel->wait_for(1)) << "the download did not start";

    auto const busy = std::string { k_update_already_running };
    EXPECT_EQ(rig.check(endpoint).text, busy);
    EXPECT_EQ(rig.download("0.2.0", rig.settings(endpoint)).text, busy);
    // A key of white space only is no key, which is answered before busy.
    auto unconfigured = rig.settings(endpoint);
    unconfigured.public_key = " \t\u00a0\n";
    EXPECT_EQ(rig.call("check_update", "{}", unconfigured).text, R"({"configured":false,"available":null})");
    EXPECT_TRUE(rig.state().busy.load());
    // Only the first check asked for the manifest; the refused calls made no request.
    EXPECT_EQ(site.requests_for(k_manifest_path), 1U);

    site.release("go");
    auto const answer = running->wait();
    ASSERT_TRUE(answer.has_value());
    // Being refused while busy did not stop the running download.
    EXPECT_EQ(answer->text, "null") << "the download went on";
    EXPECT_FALSE(rig.state().busy.load());
    EXPECT_EQ(read_file(rig.staging_file()), package_bytes("pkg/0.2.0.bin"));
}

struct StagingCase {
    std::string_view name;
    std::function<void(UpdateRig&, UpdaterSettings&)> arrange;
    std::string_view text;
    rlim_t file_size_limit = RLIM_INFINITY; // for this process during the download
};

// While it lives, a write past `bytes` into a regular file of this process
// fails with "file too large", as a write to a full disk fails.
class FileSizeLimit {
public:
    // Lowers only the soft limit and keeps the hard one, so the destructor can raise it back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_earlier), 0);
        // The signal would end the process; ignored, the write just fails.
        m_earlier_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit const limited { bytes, m_earlier.rlim_max };
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_earlier);
        std::signal(SIGXFSZ, m_earlier_handler);
    }

private:
    rlimit m_earlier {};
    void (*m_earlier_handler)(int) = SIG_DFL;
};

TEST(DownloadUpdate, StagingFailuresLeaveTheStagedPackageAlone)
{
    // The disk-full row limits the file to half the package, so the write fails halfway through.
    // The other rows block the staging folder or the local data folder.
    StagingCase const cases[] = {
        { "disk full", [](UpdateRig&, UpdaterSettings&) {}, k_no_space_or_permission, k_package_size / 2 },
        { "staging folder cannot be made",
            [](UpdateRig& rig, UpdaterSettings&) {
                fs::create_directories(rig.local_data_folder());
                // A regular file sits where the staging folder must be made.
                std::ofstream { rig.local_data_folder() / "updates" } << "a file in the folder's place";
            },
            k_no_space_or_permission },
        { "a folder in the staging file's place",
            [&](UpdateRig& rig, UpdaterSettings&) { fs::create_directories(rig.staging_file()); },
            k_no_space_or_permission },
        // Found there already, but another user's: never used.
        { "a staging folder of another user",
            [](UpdateRig& rig, UpdaterSettings&) {
                auto const folder = rig.staging_file().parent_path();
                fs::create_directories(folder.parent_path());
                if (::geteuid() == 0) {
                    fs::create_directory(folder);
                    ASSERT_EQ(::chown(folder.c_str(), k_another_user, k_another_user), 0);
                } else {
                    fs::create_directory_symlink(fs::temp_directory_path(), folder);
                }
            },
            k_no_space_or_permission },
        { "no local data folder",
            [](UpdateRig&, UpdaterSettings& settings) {
                // A failing local_data_folder gives the cache-unavailable text rather than
                // no-space-or-permission.
                settings.local_data_folder = []() -> std::expected<fs::path, std::string> {
                    return std::unexpected(std::string { "neither XDG_CACHE_HOME nor HOME" });
                };
            },
            k_update_cache_unavailable },
    };
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto settings = rig.settings(offer(site, "0.2.0"));
        ASSERT_EQ(rig.call("check_update", "{}", settings).text, offer_json("0.2.0")) << c.name;
        // An earlier staged package that each failure must leave in place.
        auto const earlier
            = std::make_shared<FoundRelease const>(FoundRelease { "0.1.9", std::nullopt, {}, {}, {}, {}, {}, {} });
        {
            auto staged = rig.state().staged.lock();
            ASSERT_TRUE(staged.has_value());
            **staged = StagedPackage { earlier, "/earlier/verified-package.bin" };
        }
        c.arrange(rig, settings);
        // The limit holds only during the download and is lifted when the lambda returns, before
        // the checks below.
        auto const answer = [&] {
            std::optional<FileSizeLimit> full;
            if (c.file_size_limit != RLIM_INFINITY) {
                full.emplace(c.file_size_limit);
            }
            return rig.download("0.2.0", settings);
        }();
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.text, c.text) << c.name;
        for (auto const& name : staging_folder_entries(rig)) {
            // A failure must remove its incoming file whatever the step it failed at.
            EXPECT_FALSE(name.starts_with("incoming-")) << c.name << ": " << name << " was left";
        }
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
        auto const staged = staged_package(rig.state());
        ASSERT_TRUE(staged.has_value()) << c.name;
        EXPECT_EQ(staged->release, earlier) << c.name;
        EXPECT_EQ(staged->path, "/earlier/verified-package.bin") << c.name;
    }
}

TEST(UpdateCommands, AMarkedMutexAnswersStateUnavailable)
{
    struct Case {
        std::string_view name;
        bool mark_release; // else staged
        std::string_view command;
    } const cases[] = {
        { "staged, check", false, "check_update" },
        { "release, check", true, "check_update" },
        { "release, download", true, "download_update" },
        { "staged, download", false, "download_update" },
    };
    for (auto const& c : cases) {
        ReleaseSite const site;
        UpdateRig rig;
        auto const endpoint = offer(site, "0.2.0");
        // A download needs an offer first, so the check runs before the mutex is marked.
        if (c.command == "download_update") {
            ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
        }
        if (c.mark_release) {
            // mark_failed throws while holding the lock, so the mutex is marked and later locks
            // answer nothing.
            mark_failed(rig.state().release);
        } else {
            mark_failed(rig.state().staged);
        }
        auto const answer
            = c.command == "check_update" ? rig.check(endpoint) : rig.download("0.2.0", rig.settings(endpoint));
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.text, k_update_state_unavailable) << c.name;
        // busy is cleared even when the state cannot be read.
        EXPECT_FALSE(rig.state().busy.load()) << c.name;
    }
}

TEST(UpdateCommands, MissingStateAndBadArgumentsAreRejectedBeforeAnyWork)
{
    ReleaseSite const site;
    UpdateRig rig;
    auto const endpoint = offer(site, "0.2.0");
    ASSERT_EQ(rig.check(endpoint).text, offer_json("0.2.0"));
    auto const settings = rig.settings(endpoint);
    // Each bad argument is answered with a message naming the key, before any request is made.
    EXPECT_EQ(rig.call("download_update", R"({"onProgress":{}})", settings).text,
        "command download_update missing required key version");
    EXPECT_EQ(rig.call("download_update", R"({"version":2,"onProgress":{}})", settings)
                  .text.rfind("invalid args `version` for command `download_update`", 0),
        0U);
    // A null channel leaves onProgress without the channel it requires.
    EXPECT_EQ(rig.call("download_update", R"({"version":"0.2.0"})", settings, nullptr).text,
        "invalid args `onProgress` for command `download_update`: expected a channel");
    // An array cannot hold the arguments of check_update, so the whole argument value is rejected.
    EXPECT_EQ(
        rig.call("check_update", "[]", settings).text.rfind("invalid args `args` for command `check_update`", 0), 0U);
    EXPECT_EQ(site.requests_for("pkg/0.2.0.bin"), 0U);
    EXPECT_FALSE(rig.state().busy.load());

    // An empty registry has no UpdateState, so both commands fail on their state argument.
    host::StateRegistry empty;
    host::Runtime runtime { 1, 1 };
    for (auto const* name : { "check_update", "download_update" }) {
        auto [call, box] = core::testing::make_call(name, testing::download_arguments("0.2.0"));
        // The dispatcher takes the call, and its rejection comes back through box.
        ASSERT_TRUE(core::dispatch_command(call, empty, runtime));
        auto const answer = box->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->text, std::string { "state not registered for argument `state` of command `" } + name + "`");
    }
}

} // namespace
} // namespace tavrin::updates
