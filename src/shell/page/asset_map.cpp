/*
 * Serves the page's files by decoding their stored Brotli streams on each request. AssetMap::get
 * finds the entry whose path matches exactly and hands its stream to decode_brotli, which grows
 * its output buffer until the decoder finishes. csp_hashes joins the table's global hashes with
 * those listed for one page.
 */
#include "shell/page/asset_map.h"

#include "base/owned.h"

#include <algorithm>
#include <brotli/decode.h>
#include <memory>

namespace tavrin::shell {

namespace {

using Decoder = base::Owned<BrotliDecoderState, BrotliDecoderDestroyInstance>;

} // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<std::uint8_t const> stream)
{
    Decoder decoder { BrotliDecoderCreateInstance(nullptr, nullptr, nullptr) };
    if (!decoder) {
        return std::nullopt;
    }
    // The first guess is the stream's own size, with 64 bytes at least, so a 10-byte stream starts
    // with a 64-byte buffer.
    std::vector<std::uint8_t> output(std::max<std::size_t>(stream.size(), 64));
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    std::size_t produced = 0;
    for (;;) {
        std::size_t available_out = output.size() - produced;
        std::uint8_t* next_out = output.data() + produced;
        BrotliDecoderResult const result
            = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder moves next_out and shrinks available_out, so the bytes written so far are
        // the buffer's size minus the space left.
        produced = output.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Trailing bytes after a finished stream mean the entry is not
            // what the generator wrote.
            if (available_in != 0) {
                return std::nullopt;
            }
            output.resize(produced);
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // Doubling keeps the number of rounds logarithmic. The decoder keeps its state, so the
            // next round writes after the bytes already produced.
            output.resize(output.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // stream cut short
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> AssetMap::get(std::string_view path) const
{
    auto const& entries = m_table->entries;
    // A linear search with exact equality, so a path that differs only in case or a trailing "/"
    // finds nothing.
    auto const found = std::ranges::find(entries, path, &AssetEntry::path);
    if (found == entries.end()) {
        return std::nullopt;
    }
    return decode_brotli(found->stored);
}

std::vector<PolicyHash> AssetMap::csp_hashes(std::string_view page) const
{
    // A page with no entry of its own gets the global hashes alone.
    std::vector<PolicyHash> hashes(m_table->global_hashes.begin(), m_table->global_hashes.end());
    auto const& pages = m_table->page_hashes;
    auto const own = std::ranges::find(pages, page, &PagePolicyHashes::page);
    if (own != pages.end()) {
        hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
    }
    return hashes;
}

} // namespace tavrin::shell
