#pragma once
// The updater's HTTPS client: one GET on libcurl per call, blocking, for
// the release manifest and for a package. HTTPS only, for the request and
// for anything it could lead to; a redirect is never followed but answered
// as it is; the system's trusted roots with the certificate and host name
// checked; the proxy settings of the environment apply. Run it on the
// blocking pool.
//
// Every request carries a size limit: the server decides how much it sends,
// so an answer that announces more is refused before its body, and a body
// that grows past the limit is cut off there. Nothing the server sends can
// make a call hold more than the limit, or wait longer than its time limit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::updates {

struct HttpsRequest {
    std::string url;
    std::string_view accept; // the Accept header
    std::string_view user_agent;
    std::chrono::milliseconds time_limit; // for the whole request, body included
    std::uint64_t size_limit; // the most body bytes taken
};

// Takes each chunk of the body as the client receives it, in order, with
// the size the answer announced in its Content-Length (nothing when it
// announced none). Only for answers in the 200 range, and never past the
// size limit. Answering false stops the transfer.
using BodySink = std::function<bool(std::span<std::uint8_t const> chunk, std::optional<std::uint64_t> total)>;

struct HttpsAnswer {
    long status = 0; // in the 200 range
    std::string body;
};

enum class HttpsFault {
    Setup, // the client could not be set up
    Transport, // connection, TLS, the time limit, a broken answer
    Status, // an answer outside the 200 range (a redirect included)
    TooLarge, // the body was announced, or grew, past the size limit
    Stopped, // the body sink answered false
};

struct HttpsFailure {
    HttpsFault fault;
    long status = 0; // for Status: the status the server answered
};

// One GET of `request.url`, its body handed to `sink` as it arrives and
// kept nowhere. Answers the status.
[[nodiscard]] std::expected<long, HttpsFailure> https_get(HttpsRequest const& request, BodySink const& sink);

// One GET of `request.url`, its body kept whole: for small answers.
[[nodiscard]] std::expected<HttpsAnswer, HttpsFailure> https_get_whole(HttpsRequest const& request);

} // namespace tavrin::updates
