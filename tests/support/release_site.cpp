/*
 * Gives each test its own folder under TAVRIN_TEST_RELEASE_ROOT, named from the process tag and a
 * counter, and builds addresses into it from TAVRIN_TEST_RELEASE_URL. The test writes files into
 * that folder, which the server serves under the site name, and reads back the server's request
 * log for the site from requests.log there. The folder goes with everything in it when the site is
 * destroyed.
 */
#include "support/release_site.h"

#include "support/process_tag.h"
#include "support/test_env.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace tavrin::updates::testing {

namespace fs = std::filesystem;

namespace {

using core::testing::required_env;

std::string next_site_name()
{
    // Atomic, so sites made on several threads of one process still get distinct numbers; the
    // process tag keeps processes apart.
    static std::atomic<int> count { 0 };
    return "site-" + test_names::process_tag() + "-" + std::to_string(count.fetch_add(1));
}

} // namespace

ReleaseSite::ReleaseSite()
    : m_base_url(required_env("TAVRIN_TEST_RELEASE_URL"))
    , m_name(next_site_name())
    , m_folder(fs::path { required_env("TAVRIN_TEST_RELEASE_ROOT") } / m_name)
{
    fs::create_directories(m_folder);
}

ReleaseSite::~ReleaseSite()
{
    std::error_code ignored;
    // The error_code form, so the destructor never throws.
    fs::remove_all(m_folder, ignored);
}

std::string ReleaseSite::url(std::string_view path, std::string_view query) const
{
    auto text = m_base_url + "/" + m_name + "/" + std::string { path };
    if (!query.empty()) {
        text += "?" + std::string { query };
    }
    return text;
}

std::string ReleaseSite::url_on_host(std::string_view host, std::string_view path) const
{
    auto const port = m_base_url.substr(m_base_url.rfind(':'));
    return "https://" + std::string { host } + port + "/" + m_name + "/" + std::string { path };
}

fs::path ReleaseSite::file(std::string_view path) const
{
    return m_folder / path;
}

void ReleaseSite::write(std::string_view path, std::string_view bytes) const
{
    auto const target = file(path);
    fs::create_directories(target.parent_path());
    // Written aside and renamed, so the server never serves half a file.
    auto const partial = fs::path { target.string() + ".partial" };
    {
        std::ofstream out { partial, std::ios::binary | std::ios::trunc };
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // An ASSERT in a void function returns at once, so a failed write is never renamed into
        // place.
        ASSERT_TRUE(out.good()) << "cannot write " << partial;
    }
    fs::rename(partial, target);
}

std::string ReleaseSite::hold_query(std::string_view name) const
{
    return "hold=" + m_name + "/" + std::string { name };
}

void ReleaseSite::release(std::string_view name) const
{
    write(name, "go");
}

std::vector<nlohmann::json> ReleaseSite::requests() const
{
    std::vector<nlohmann::json> lines;
    std::ifstream log { m_folder / "requests.log" };
    for (std::string line; std::getline(log, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::size_t ReleaseSite::requests_for(std::string_view path) const
{
    // Logged paths carry the site name, so path "x" is matched as "/<site>/x"; the query is logged
    // apart and plays no part.
    auto const full = "/" + m_name + "/" + std::string { path };
    auto const all = requests();
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [&](nlohmann::json const& request) { return request.at("path") == full; }));
}

} // namespace tavrin::updates::testing
