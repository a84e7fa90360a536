#include "provider/smtp_client.h"

#include "base/curl_support.h"
#include "base/log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tavrin::provider {

namespace {

constexpr std::string_view k_loopback_literal = "[127.0.0.1]";
// One byte per second over the whole limit: a write that makes no progress
// for that long is a stalled connection.
constexpr long k_min_bytes_per_second = 1;
constexpr std::size_t k_host_name_buffer = 256;
// The reply that ends a successful AUTH.
constexpr long k_authenticated_reply = 235;

bool is_host_name(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.front() == '-') {
        return false;
    }
    return std::ranges::all_of(name, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.';
    });
}

// What may stand as the host of the URL: a name (internationalised ones
// included) or an IPv6 address, which gets brackets. Anything that could
// move into another part of the URL is refused.
bool is_url_safe_host(std::string_view host)
{
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == ':';
    });
}

struct Upload {
    std::string_view rest;
};

// The client records its first failure here, and only then. Nothing reads
// it out; it tells the progress callback that the transfer has failed.
struct FailureNote {
    std::array<char, CURL_ERROR_SIZE> text {};
};

// After a failure the client still says QUIT and waits for the reply with
// the full limit again, so a server that went silent would hold the call
// for twice the limit. Once a failure is recorded, that wait is cut short.
int stop_after_failure(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto const* note = static_cast<FailureNote const*>(user);
    return note->text.front() != '\0' ? 1 : 0;
}

size_t read_message(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    auto const length = std::min(size * count, upload->rest.size());
    std::memcpy(buffer, upload->rest.data(), length);
    upload->rest.remove_prefix(length);
    return length;
}

// The client skips AUTH when the server offers none and would then submit
// without a login. It calls this after the connection phase and before
// MAIL FROM; the last reply there is 235 only when AUTH went through.
int require_login(void* user, char*, char*, int, int)
{
    long last_reply = 0;
    if (curl_easy_getinfo(static_cast<CURL*>(user), CURLINFO_RESPONSE_CODE, &last_reply) != CURLE_OK) {
        return CURL_PREREQFUNC_ABORT;
    }
    return last_reply == k_authenticated_reply ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

bool is_tls_failure(CURLcode code)
{
    constexpr std::array k_tls_codes {
        CURLE_SSL_CONNECT_ERROR,
        CURLE_PEER_FAILED_VERIFICATION,
        CURLE_SSL_CERTPROBLEM,
        CURLE_SSL_CIPHER,
        CURLE_SSL_CACERT_BADFILE,
        CURLE_SSL_ENGINE_NOTFOUND,
        CURLE_SSL_ENGINE_SETFAILED,
        CURLE_SSL_ENGINE_INITFAILED,
        CURLE_SSL_CRL_BADFILE,
        CURLE_SSL_ISSUER_ERROR,
        CURLE_SSL_PINNEDPUBKEYNOTMATCH,
        CURLE_SSL_INVALIDCERTSTATUS,
        CURLE_SSL_CLIENTCERT,
    };
    return std::ranges::find(k_tls_codes, code) != k_tls_codes.end();
}

// The client stops at the first reply it does not want, so a failed
// transfer whose last reply was 4xx or 5xx was refused by the server.
ProviderError classify_failure(CURLcode code, long last_reply)
{
    if (is_tls_failure(code)) {
        return ProviderError::TlsFailed;
    }
    if (last_reply >= 400 && last_reply < 600) {
        return ProviderError::SubmissionRejected;
    }
    return ProviderError::OutcomeUnknown;
}

std::string submission_url(CURL* handle, mail::AccountConfig const& account)
{
    auto const host
        = account.smtp_host.find(':') != std::string::npos ? "[" + account.smtp_host + "]" : account.smtp_host;
    // The URL path is what the client announces in EHLO.
    auto const name = ehlo_name();
    base::CurlText const escaped { curl_easy_escape(handle, name.c_str(), static_cast<int>(name.size())) };
    if (!escaped) {
        return {};
    }
    return "smtp://" + host + ":" + std::to_string(account.smtp_port) + "/" + escaped.get();
}

// Everything but the connection itself; a refused TLS setting is the one
// preparation failure with its own code.
ProviderResult<void> prepare(CURL* handle, std::string const& url, base::SecretString const& password,
    mail::AccountConfig const& account, BuiltMessage const& message, curl_slist* recipients, Upload* upload,
    FailureNote* failure)
{
    auto const ok = [](CURLcode code) {
        return code == CURLE_OK;
    };
    constexpr auto k_limit = k_smtp_time_limit.count();

    bool const tls_ready = ok(curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)))
        && ok(curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)))
        && base::use_system_trust(handle);
    if (!tls_ready) {
        return std::unexpected(ProviderError::TlsFailed);
    }

    bool const rest_ready = ok(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp"))
        && ok(curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L)) && ok(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L))
        && ok(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, failure->text.data()))
        && ok(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_after_failure))
        && ok(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, failure))
        && ok(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L)) &&
        // The time limits; see k_smtp_time_limit for why these three.
        ok(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(k_limit)))
        && ok(curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(k_limit)))
        && ok(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, k_min_bytes_per_second))
        && ok(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(k_limit)))
        && ok(curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L))
        && ok(curl_easy_setopt(handle, CURLOPT_USERNAME, account.username.c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str())) &&
        // PLAIN when the server offers it, else LOGIN; nothing else.
        ok(curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN"))
        && ok(curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, require_login))
        && ok(curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle))
        && ok(curl_easy_setopt(handle, CURLOPT_MAIL_FROM, ("<" + message.envelope_from + ">").c_str()))
        && ok(curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients))
        && ok(curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L))
        && ok(curl_easy_setopt(handle, CURLOPT_READFUNCTION, read_message))
        && ok(curl_easy_setopt(handle, CURLOPT_READDATA, upload))
        && ok(curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.text.size())));
    if (!rest_ready) {
        return std::unexpected(ProviderError::OutcomeUnknown);
    }
    return {};
}

} // namespace

std::string ehlo_name()
{
    std::array<char, k_host_name_buffer> buffer {};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return std::string { k_loopback_literal };
    }
    std::string_view const name { buffer.data() };
    return is_host_name(name) ? std::string { name } : std::string { k_loopback_literal };
}

ProviderResult<void> send_built_message(
    mail::AccountConfig const& account, base::SecretString const& password, BuiltMessage const& message)
{
    if (!base::curl_ready()) {
        return std::unexpected(ProviderError::TlsFailed);
    }
    // A host we could not put into a URL is one that cannot be reached.
    if (!is_url_safe_host(account.smtp_host)) {
        return std::unexpected(ProviderError::OutcomeUnknown);
    }

    base::CurlHandle const handle { curl_easy_init() };
    if (!handle) {
        return std::unexpected(ProviderError::OutcomeUnknown);
    }
    auto const url = submission_url(handle.get(), account);
    if (url.empty()) {
        return std::unexpected(ProviderError::OutcomeUnknown);
    }

    base::CurlList const recipients { curl_slist_append(nullptr, ("<" + message.envelope_to + ">").c_str()) };
    if (!recipients) {
        return std::unexpected(ProviderError::OutcomeUnknown);
    }
    Upload upload { message.text };
    FailureNote failure;
    if (auto prepared = prepare(handle.get(), url, password, account, message, recipients.get(), &upload, &failure);
        !prepared) {
        return prepared;
    }

    auto const result = curl_easy_perform(handle.get());
    if (result == CURLE_OK) {
        return {};
    }
    long last_reply = 0;
    if (curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &last_reply) != CURLE_OK) {
        last_reply = 0;
    }
    // The reply code is a protocol number; the server's words after it are
    // free text and stay out of the log.
    auto const code_text = std::to_string(static_cast<int>(result));
    auto const reply_text = std::to_string(last_reply);
    base::log_warning(base::k_log_provider, "SMTP submission failed:",
        { { "TAVRIN_CODE", code_text }, { "TAVRIN_DETAIL", curl_easy_strerror(result) },
            { "TAVRIN_SMTP_REPLY", reply_text } });
    return std::unexpected(classify_failure(result, last_reply));
}

} // namespace tavrin::provider
