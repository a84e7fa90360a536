/*
 * Starts the MIME library once, then parses a byte buffer into a message through an in-memory
 * stream and a parser, both released on return.
 */
#include "provider/gmime_support.h"

#include <mutex>

namespace tavrin::provider {

void ensure_gmime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes)
{
    ensure_gmime();
    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // A null message from the parser yields an empty owner, which never calls the unref deleter.
    return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace tavrin::provider
