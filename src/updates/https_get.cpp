#include "updates/https_get.h"

#include "base/curl_support.h"

#include <algorithm>
#include <curl/curl.h>
#include <limits>

namespace tavrin::updates {

namespace {

bool in_200_range(long status)
{
    return status >= 200 && status <= 299;
}

struct Transfer {
    CURL* handle = nullptr;
    BodySink const* sink = nullptr;
    std::uint64_t room = 0; // body bytes still allowed
    bool started = false;
    long refused_status = 0; // an answer outside the 200 range, stopped at its first byte
    bool too_large = false;
    bool stopped = false;
};

std::optional<std::uint64_t> announced_size(CURL* handle)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto const length = size * count;
    if (!transfer->started) {
        transfer->started = true;
        long status = 0;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || !in_200_range(status)) {
            // Not a body we want: stop before anyone sees a byte of it.
            transfer->refused_status = status;
            return 0;
        }
    }
    // The announced size was checked by the client before the body; this
    // holds a body without one, or one longer than it said.
    if (length > transfer->room) {
        transfer->too_large = true;
        return 0;
    }
    transfer->room -= length;
    std::span const chunk { reinterpret_cast<std::uint8_t const*>(data), length };
    // Nothing may unwind through the client's C code: a failure in the sink
    // (out of memory) stops the transfer, which then fails.
    try {
        if ((*transfer->sink)(chunk, announced_size(transfer->handle))) {
            return length;
        }
    } catch (...) {
    }
    transfer->stopped = true;
    return 0;
}

bool prepare(CURL* handle, HttpsRequest const& request, curl_slist* headers, Transfer* transfer)
{
    auto const ok = [](CURLcode code) {
        return code == CURLE_OK;
    };
    // An announced size above the limit fails as soon as the headers are in.
    auto const largest
        = static_cast<curl_off_t>(std::min<std::uint64_t>(request.size_limit, std::numeric_limits<curl_off_t>::max()));
    return base::use_system_trust(handle) && ok(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L)) &&
        // HTTPS only, and a redirect is answered as it is.
        ok(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"))
        && ok(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"))
        && ok(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L))
        && ok(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count())))
        && ok(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, largest))
        && ok(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L))
        && ok(curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string { request.user_agent }.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers))
        && ok(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive))
        && ok(curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer));
}

} // namespace

std::expected<long, HttpsFailure> https_get(HttpsRequest const& request, BodySink const& sink)
{
    if (!base::curl_ready() || !sink) {
        return std::unexpected(HttpsFailure { HttpsFault::Setup });
    }
    base::CurlHandle const handle { curl_easy_init() };
    auto const accept = "Accept: " + std::string { request.accept };
    base::CurlList const headers { curl_slist_append(nullptr, accept.c_str()) };
    if (!handle || !headers) {
        return std::unexpected(HttpsFailure { HttpsFault::Setup });
    }
    Transfer transfer { handle.get(), &sink, request.size_limit };
    if (!prepare(handle.get(), request, headers.get(), &transfer)) {
        return std::unexpected(HttpsFailure { HttpsFault::Setup });
    }

    auto const result = curl_easy_perform(handle.get());
    if (transfer.refused_status != 0) {
        return std::unexpected(HttpsFailure { HttpsFault::Status, transfer.refused_status });
    }
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(HttpsFailure { HttpsFault::TooLarge });
    }
    if (transfer.stopped) {
        return std::unexpected(HttpsFailure { HttpsFault::Stopped });
    }
    if (result != CURLE_OK) {
        return std::unexpected(HttpsFailure { HttpsFault::Transport });
    }
    // An answer without a body never reached the check in `receive`.
    long status = 0;
    if (curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return std::unexpected(HttpsFailure { HttpsFault::Transport });
    }
    if (!in_200_range(status)) {
        return std::unexpected(HttpsFailure { HttpsFault::Status, status });
    }
    return status;
}

std::expected<HttpsAnswer, HttpsFailure> https_get_whole(HttpsRequest const& request)
{
    HttpsAnswer answer;
    auto const status = https_get(request, [&](std::span<std::uint8_t const> chunk, std::optional<std::uint64_t>) {
        answer.body.append(reinterpret_cast<char const*>(chunk.data()), chunk.size());
        return true;
    });
    if (!status) {
        return std::unexpected(status.error());
    }
    answer.status = *status;
    return answer;
}

} // namespace tavrin::updates
