#pragma once
// The updater's HTTPS client: one GET on libcurl per call, blocking, for
// the release manifest and for a package. HTTPS only, for the request and
// for anything it could lead to; a redirect is never followed but answered
// as it is; the system's trusted roots with the certificate and host name
// checked; the proxy settings of the environment apply. Run it on the
// blocking pool.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::updates {

struct HttpsRequest {
    std::string url;
    std::string_view accept; // the Accept header
    std::string_view user_agent;
    std::chrono::milliseconds time_limit; // for the whole request, body included
};

// Called once per chunk of the body as the client receives it, before the
// chunk is kept, with the size the answer announced in its Content-Length
// (nothing when it announced none). Only for answers in the 200 range.
using ChunkSink = std::function<void(std::span<std::uint8_t const> chunk, std::optional<std::uint64_t> total)>;

struct HttpsAnswer {
    long status = 0; // in the 200 range
    std::vector<std::uint8_t> body;
};

enum class HttpsFault {
    Setup, // the client could not be set up
    Transport, // connection, TLS, the time limit, a broken answer
    Status, // an answer outside the 200 range (a redirect included)
};

struct HttpsFailure {
    HttpsFault fault;
    long status = 0; // for Status: the status the server answered
};

// One GET of `request.url`. The body is kept whole in memory.
[[nodiscard]] std::expected<HttpsAnswer, HttpsFailure> https_get(
    HttpsRequest const& request, ChunkSink const& on_chunk = {});

} // namespace tavrin::updates
