#pragma once
// What the fuzz targets share: a property check that stops the run so the
// fuzzer keeps the input, and a scratch store for the targets whose output
// must be accepted by the store.

#include "mail/records.h"
#include "storage/store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::fuzz {

// Aborts with the property's name when it does not hold.
void require(bool holds, char const* property);

inline std::string_view as_text(std::uint8_t const* data, std::size_t size)
{
    return { reinterpret_cast<char const*>(data), size };
}

// The input cut at its first line feed: the part before and the rest.
struct Split {
    std::string_view head;
    std::string_view rest;
};
[[nodiscard]] Split split_line(std::string_view text);

// A store of its own for this process, in a fresh folder (in memory where
// /dev/shm exists) that is removed when the process ends normally.
[[nodiscard]] storage::MailStore& scratch_store();

inline mail::AccountId const k_account { "acct" };
inline mail::FolderName const k_folder { "INBOX" };

// A header of k_account's k_folder at validity 7 with nothing else set.
[[nodiscard]] mail::Header inbox_header(std::uint32_t uid);

// Stores the headers (UIDs 1, 2, 3, ... in order) as the first sync batch
// of the folder would.
void store_first_batch(storage::MailStore& store, std::vector<mail::Header> headers);

} // namespace tavrin::fuzz
