// Build step: turns the page's build output folder into a constant table
// compiled into the executable. Each file becomes one Brotli stream under
// its "/"-rooted path; the script's SHA-256 and the hashes of any inline
// code in the HTML files become security-policy sources.
//
//   usage: tavrin_assetmap DIST_DIR OUTPUT.cpp NAMESPACE NAME
//
// Writes NAMESPACE::NAME, a tavrin::shell::AssetTable.

#include <algorithm>
#include <array>
#include <brotli/encode.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Hash {
    bool script;
    std::string source;
};

struct File {
    std::string path;
    Bytes plain;
    Bytes stored;
};

bool read_file(fs::path const& path, Bytes& out)
{
    std::error_code error;
    auto const size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        return false;
    }
    out.resize(size);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

bool compress(Bytes const& plain, Bytes& out)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) {
        size = 64; // an empty file still needs room for a stream header
    }
    out.resize(size);
    if (BrotliEncoderCompress(
            BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(), plain.data(), &size, out.data())
        == BROTLI_FALSE) {
        return false;
    }
    out.resize(size);
    return true;
}

std::string policy_source(std::string_view bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest.data());
    std::array<unsigned char, 45> base64 {}; // 44 characters and the terminator
    EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char const*>(base64.data()), 44) + "'";
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Inline <script> (without src) and <style> elements of an HTML document.
std::vector<Hash> inline_hashes(std::string_view html)
{
    std::vector<Hash> hashes;
    std::string const folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find('<', at)) != std::string::npos) {
        bool const script = folded.compare(at, 7, "<script") == 0;
        bool const style = folded.compare(at, 6, "<style") == 0;
        std::size_t const tag_end = folded.find('>', at);
        if ((!script && !style) || tag_end == std::string::npos) {
            ++at;
            continue;
        }
        std::string_view const tag = std::string_view(folded).substr(at, tag_end - at);
        std::size_t const close = folded.find(script ? "</script" : "</style", tag_end);
        if (close == std::string::npos) {
            break;
        }
        bool const external = script && tag.find(" src=") != std::string_view::npos;
        if (!external) {
            hashes.push_back({ script, policy_source(html.substr(tag_end + 1, close - tag_end - 1)) });
        }
        at = close;
    }
    return hashes;
}

std::string cpp_string(std::string_view text)
{
    std::string out = "\"";
    for (char const c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string hash_list(std::vector<Hash> const& hashes)
{
    std::string out;
    for (Hash const& hash : hashes) {
        out += "    {tavrin::shell::PolicyHashKind::";
        out += hash.script ? "Script" : "Style";
        out += ", " + cpp_string(hash.source) + "},\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: tavrin_assetmap DIST_DIR OUTPUT.cpp NAMESPACE NAME\n";
        return 2;
    }
    fs::path const dist = argv[1];
    fs::path const output = argv[2];
    std::string const ns = argv[3];
    std::string const name = argv[4];

    std::vector<File> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dist, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        File file;
        file.path = "/" + it->path().lexically_relative(dist).generic_string();
        if (!read_file(it->path(), file.plain) || !compress(file.plain, file.stored)) {
            std::cerr << "tavrin_assetmap: cannot read or compress " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(file));
    }
    if (error || files.empty()) {
        std::cerr << "tavrin_assetmap: no files in " << dist << "\n";
        return 1;
    }
    std::ranges::sort(files, {}, &File::path);

    std::vector<Hash> global;
    std::vector<std::pair<std::string, std::vector<Hash>>> pages;
    for (File const& file : files) {
        std::string_view const text(reinterpret_cast<char const*>(file.plain.data()), file.plain.size());
        if (file.path.ends_with(".js")) {
            global.push_back({ true, policy_source(text) });
        } else if (file.path.ends_with(".html")) {
            pages.emplace_back(file.path, inline_hashes(text));
        }
    }

    std::ostringstream out;
    out << "// Generated at build time from the page build output. Do not edit.\n"
        << "#include \"shell/page/asset_map.h\"\n\n#include <cstdint>\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "constexpr std::uint8_t k_stored_" << i << "[] = {";
        for (std::size_t b = 0; b < files[i].stored.size(); ++b) {
            out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(files[i].stored[b]) << ",";
        }
        out << "\n};\n";
    }
    out << "\nconstexpr tavrin::shell::AssetEntry k_entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {" << cpp_string(files[i].path) << ", k_stored_" << i << "},\n";
    }
    out << "};\n\n";
    if (!global.empty()) {
        out << "constexpr tavrin::shell::PolicyHash k_global[] = {\n" << hash_list(global) << "};\n\n";
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].second.empty()) {
            out << "constexpr tavrin::shell::PolicyHash k_page_" << i << "[] = {\n"
                << hash_list(pages[i].second) << "};\n\n";
        }
    }
    if (!pages.empty()) {
        out << "constexpr tavrin::shell::PagePolicyHashes k_pages[] = {\n";
        for (std::size_t i = 0; i < pages.size(); ++i) {
            out << "    {" << cpp_string(pages[i].first) << ", "
                << (pages[i].second.empty() ? std::string("{}") : "k_page_" + std::to_string(i)) << "},\n";
        }
        out << "};\n\n";
    }
    out << "}  // namespace\n\nnamespace " << ns << " {\n\n"
        << "extern const tavrin::shell::AssetTable " << name << ";\n"
        << "constinit const tavrin::shell::AssetTable " << name << "{k_entries, "
        << (global.empty() ? "{}" : "k_global") << ", " << (pages.empty() ? "{}" : "k_pages") << "};\n\n"
        << "}  // namespace " << ns << "\n";

    fs::path const temporary = output.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << out.str();
        if (!file) {
            std::cerr << "tavrin_assetmap: cannot write " << temporary << "\n";
            return 1;
        }
    }
    fs::rename(temporary, output, error);
    if (error) {
        std::cerr << "tavrin_assetmap: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
