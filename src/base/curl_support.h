#pragma once
// What every libcurl client of the program shares: owners for curl's
// handles, the library's one-time start, and the trust every TLS connection
// of the program uses (the system's roots, certificate and host name
// checked).

#include <curl/curl.h>

#include <memory>

namespace tavrin::base {

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlText = std::unique_ptr<char, CurlFree>;

// Starts the library once per process; false when that failed (then no
// client can work).
[[nodiscard]] bool curl_ready();

// Verifies the peer's certificate against the system's trusted roots as
// OpenSSL knows them, honouring the standard SSL_CERT_FILE and SSL_CERT_DIR
// overrides, and checks the host name. False when curl refused a setting.
[[nodiscard]] bool use_system_trust(CURL* handle);

} // namespace tavrin::base
