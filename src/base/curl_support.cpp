#include "base/curl_support.h"

#include <cstdlib>
#include <mutex>
#include <openssl/x509.h>

namespace tavrin::base {

namespace {

char const* default_ca_file()
{
    char const* override_file = std::getenv(X509_get_default_cert_file_env());
    return override_file != nullptr ? override_file : X509_get_default_cert_file();
}

char const* default_ca_dir()
{
    char const* override_dir = std::getenv(X509_get_default_cert_dir_env());
    return override_dir != nullptr ? override_dir : X509_get_default_cert_dir();
}

} // namespace

bool curl_ready()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

bool use_system_trust(CURL* handle)
{
    // The system's trusted roots as OpenSSL knows them, so every client
    // trusts exactly what every other TLS connection of the program trusts.
    return curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_CAINFO, default_ca_file()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_CAPATH, default_ca_dir()) == CURLE_OK;
}

} // namespace tavrin::base
