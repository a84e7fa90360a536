#pragma once
// The page's files, carried inside the executable as Brotli streams in a
// table generated at build time. The table is constant data: nothing is
// built at start-up, and every request decodes afresh into a new buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::shell {

enum class PolicyHashKind : std::uint8_t { Script, Style };

// One source for the security policy, written "'sha256-<base64>'".
struct PolicyHash {
    PolicyHashKind kind;
    std::string_view source;
};

struct AssetEntry {
    std::string_view path; // leading "/", "/" as separator
    std::span<std::uint8_t const> stored; // Brotli stream
};

struct PagePolicyHashes {
    std::string_view page;
    std::span<PolicyHash const> hashes;
};

// What the generator emits: entries sorted by path, the hashes that apply
// to every page, and the hashes of each page's own inline code.
struct AssetTable {
    std::span<AssetEntry const> entries;
    std::span<PolicyHash const> global_hashes;
    std::span<PagePolicyHashes const> page_hashes;
};

// Decodes a whole Brotli stream; nothing when it is cut short or invalid.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<std::uint8_t const> stream);

// The asset provider the shell serves the page from.
class AssetMap {
public:
    constexpr explicit AssetMap(AssetTable const& table)
        : m_table(&table)
    {
    }

    // Nothing to prepare: the table is static. Kept so the shell's serving
    // code has one place to hook preparation if a table ever needs it.
    void prepare() const { }

    // Exact, case-sensitive comparison of the whole path; no normalisation.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

    [[nodiscard]] std::span<AssetEntry const> iter() const
    {
        return m_table->entries;
    }

    // The hashes of every page, then those of this page alone.
    [[nodiscard]] std::vector<PolicyHash> csp_hashes(std::string_view page) const;

private:
    AssetTable const* m_table;
};

} // namespace tavrin::shell
