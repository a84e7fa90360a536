/*
 * Answers requests on the page scheme from the asset map. install registers the scheme as secure
 * and CORS-enabled and sends each request through on_request to serve. serve looks the path up
 * only when the request's host is the page host, and otherwise answers 404 with an empty body.
 * HTML answers carry the configured policy extended with that asset's hashes, and every answer
 * goes out through finish. page_uri and is_own_origin build and check addresses of that same
 * scheme and host.
 */
#include "shell/page/page_scheme.h"

#include "base/glib_owned.h"
#include "shell/page/content_policy.h"

#include <libsoup/soup.h>

namespace tavrin::shell {

namespace {

constexpr guint k_http_ok = 200;
constexpr guint k_http_not_found = 404;

using ParsedUri = base::Owned<GUri, g_uri_unref>;

// Builds the response from `body`, using its byte size as the stream length; a null `policy` sends
// no security header. serve calls this exactly once on each of its paths, so every request is
// finished.
void finish(
    WebKitURISchemeRequest* request, GBytes* body, guint status, std::string_view type, std::string const* policy)
{
    base::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    base::GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    // The std::string copy gives the view the terminating null the C call needs.
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
    if (policy != nullptr) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A null or unparsable URI counts as another host. Only the host is compared here; scheme, port
// and user info are not, unlike in is_own_origin.
bool is_page_host(gchar const* uri)
{
    ParsedUri const parsed(uri != nullptr ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr);
    if (!parsed) {
        return false;
    }
    gchar const* host = g_uri_get_host(parsed.get());
    return host != nullptr && std::string_view(host) == k_page_host;
}

} // namespace

std::string page_uri(std::string_view path)
{
    std::string uri = std::string(k_page_scheme) + "://" + std::string(k_page_host);
    if (!path.starts_with('/')) {
        uri += '/';
    }
    return uri + std::string(path);
}

bool is_own_origin(std::string_view uri)
{
    std::string const text(uri);
    ParsedUri const parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) {
        return false;
    }
    char const* host = g_uri_get_host(parsed.get());
    return g_uri_get_scheme(parsed.get()) == k_page_scheme && host != nullptr && host == k_page_host
        && g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

void PageServer::install(WebKitWebContext* context)
{
    std::string const scheme(k_page_scheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Module scripts and style sheets marked crossorigin need a scheme that
    // takes part in CORS; "secure" makes the page a secure context.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The handler gets `this` with no destroy notify, which is why the server must outlive the
    // context.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &PageServer::on_request, this, nullptr);
}

void PageServer::on_request(WebKitURISchemeRequest* request, gpointer self)
{
    static_cast<PageServer const*>(self)->serve(request);
}

void PageServer::serve(WebKitURISchemeRequest* request) const
{
    gchar const* raw_path = webkit_uri_scheme_request_get_path(request);
    // A null path is looked up as the empty string.
    std::string const path = raw_path != nullptr ? raw_path : "";
    // The page belongs to one origin: under any other host of the scheme
    // there is nothing, so the page can never run under a second origin.
    auto asset = is_page_host(webkit_uri_scheme_request_get_uri(request)) ? m_assets.get(path) : std::nullopt;
    if (!asset) {
        base::GBytesPtr const empty(g_bytes_new(nullptr, 0));
        finish(request, empty.get(), k_http_not_found, "text/plain", nullptr);
        return;
    }
    // The type comes from the path's extension, not from the asset's bytes.
    std::string_view const type = content_type_for(path);
    std::string policy;
    // Only HTML carries the policy, with the hashes m_assets gives for this path merged in; other
    // types get no Content-Security-Policy header.
    if (type == "text/html") {
        auto const hashes = m_assets.csp_hashes(path);
        policy = policy_with_hashes(m_policy, hashes);
    }
    // g_bytes_new copies the asset's bytes, so the response owns its own body.
    base::GBytesPtr const body(g_bytes_new(asset->data(), asset->size()));
    finish(request, body.get(), k_http_ok, type, type == "text/html" ? &policy : nullptr);
}

} // namespace tavrin::shell
