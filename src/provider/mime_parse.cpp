#include "provider/mime_parse.h"

#include "base/glib_owned.h"

namespace tavrin::provider {

base::GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes)
{
    ensure_gmime_ready();
    base::GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    base::GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return base::GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace tavrin::provider
