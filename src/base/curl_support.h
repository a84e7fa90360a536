#pragma once
// What every libcurl client of the program shares: owners for curl's
// handles, the library's one-time start, and the trust every TLS connection
// of the program uses (the system's roots, certificate and host name
// checked).

#include "base/owned.h"

#include <curl/curl.h>

namespace tavrin::base {

using CurlHandle = base::Owned<CURL, curl_easy_cleanup>;
using CurlList = base::Owned<curl_slist, curl_slist_free_all>;
using CurlText = base::Owned<char, curl_free>;
using CurlUrl = base::Owned<CURLU, curl_url_cleanup>;

// Starts the library once per process; false when that failed (then no
// client can work).
[[nodiscard]] bool curl_ready();

// Verifies the peer's certificate against the system's trusted roots as
// OpenSSL knows them, honouring the standard SSL_CERT_FILE and SSL_CERT_DIR
// overrides, and checks the host name. False when curl refused a setting.
[[nodiscard]] bool use_system_trust(CURL* handle);

} // namespace tavrin::base
