#pragma once
// A folder of this test's own on the test release server
// (tests/servers/release-server, started by start-all): the test writes the
// manifest and packages there, hands the program addresses into it (whose
// query picks the server's answer), and reads which requests arrived.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::updates::testing {

class ReleaseSite {
public:
    ReleaseSite();
    ReleaseSite(ReleaseSite const&) = delete;
    ReleaseSite& operator=(ReleaseSite const&) = delete;
    ~ReleaseSite();

    // https://127.0.0.1:PORT/<this site>/<path>[?<query>]
    [[nodiscard]] std::string url(std::string_view path, std::string_view query = {}) const;
    // The same on another host name of the same server ("localhost").
    [[nodiscard]] std::string url_on_host(std::string_view host, std::string_view path) const;
    [[nodiscard]] std::filesystem::path file(std::string_view path) const;
    void write(std::string_view path, std::string_view bytes) const;
    // The query that makes an answer send half its body and hold until
    // release(name).
    [[nodiscard]] std::string hold_query(std::string_view name) const;
    void release(std::string_view name) const;
    // The requests that reached this site, oldest first, as the server
    // logged them ({"path", "query", "accept", "user_agent"}).
    [[nodiscard]] std::vector<nlohmann::json> requests() const;
    [[nodiscard]] std::size_t requests_for(std::string_view path) const;

private:
    std::string m_base_url; // https://127.0.0.1:PORT
    std::string m_name;
    std::filesystem::path m_folder;
};

} // namespace tavrin::updates::testing
