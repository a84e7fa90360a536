#include "updates/https_get.h"

#include "base/curl_support.h"

#include <algorithm>
#include <curl/curl.h>

namespace tavrin::updates {

namespace {

// A Content-Length is a claim, not a promise: the body reserves at most
// this much up front and grows from there as chunks really arrive.
constexpr std::uint64_t k_largest_reservation = 256ULL * 1024 * 1024;

bool in_200_range(long status)
{
    return status >= 200 && status <= 299;
}

struct Transfer {
    CURL* handle = nullptr;
    ChunkSink const* on_chunk = nullptr;
    HttpsAnswer answer;
    bool started = false;
    long refused_status = 0; // an answer outside the 200 range, stopped at its first byte
};

std::optional<std::uint64_t> announced_size(CURL* handle)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    auto const length = size * count;
    auto const total = announced_size(transfer->handle);
    if (!transfer->started) {
        transfer->started = true;
        long status = 0;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || !in_200_range(status)) {
            // Not a body we want: stop before anyone sees a byte of it.
            transfer->refused_status = status;
            return 0;
        }
    }
    if (transfer->answer.body.empty() && total) {
        try {
            transfer->answer.body.reserve(static_cast<std::size_t>(std::min(*total, k_largest_reservation)));
        } catch (...) {
            return 0;
        }
    }
    std::span const chunk { reinterpret_cast<std::uint8_t const*>(data), length };
    // Nothing may unwind through the client's C code: a failure here (out
    // of memory) stops the transfer, which then fails.
    try {
        if (transfer->on_chunk != nullptr && *transfer->on_chunk)
            (*transfer->on_chunk)(chunk, total);
        transfer->answer.body.insert(transfer->answer.body.end(), chunk.begin(), chunk.end());
    } catch (...) {
        return 0;
    }
    return length;
}

bool prepare(CURL* handle, HttpsRequest const& request, curl_slist* headers, Transfer* transfer)
{
    auto const ok = [](CURLcode code) {
        return code == CURLE_OK;
    };
    return base::use_system_trust(handle) && ok(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L)) &&
        // HTTPS only, and a redirect is answered as it is.
        ok(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"))
        && ok(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"))
        && ok(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L))
        && ok(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count())))
        && ok(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L))
        && ok(curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string { request.user_agent }.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers))
        && ok(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive))
        && ok(curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer));
}

} // namespace

std::expected<HttpsAnswer, HttpsFailure> https_get(HttpsRequest const& request, ChunkSink const& on_chunk)
{
    if (!base::curl_ready())
        return std::unexpected(HttpsFailure { HttpsFault::Setup });
    base::CurlHandle const handle { curl_easy_init() };
    auto const accept = "Accept: " + std::string { request.accept };
    base::CurlList const headers { curl_slist_append(nullptr, accept.c_str()) };
    if (!handle || !headers)
        return std::unexpected(HttpsFailure { HttpsFault::Setup });
    Transfer transfer { handle.get(), &on_chunk, {}, false, 0 };
    if (!prepare(handle.get(), request, headers.get(), &transfer))
        return std::unexpected(HttpsFailure { HttpsFault::Setup });

    auto const result = curl_easy_perform(handle.get());
    if (transfer.refused_status != 0)
        return std::unexpected(HttpsFailure { HttpsFault::Status, transfer.refused_status });
    if (result != CURLE_OK)
        return std::unexpected(HttpsFailure { HttpsFault::Transport });
    // An answer without a body never reached the check in `receive`.
    long status = 0;
    if (curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return std::unexpected(HttpsFailure { HttpsFault::Transport });
    if (!in_200_range(status))
        return std::unexpected(HttpsFailure { HttpsFault::Status, status });
    transfer.answer.status = status;
    return std::move(transfer.answer);
}

} // namespace tavrin::updates
