#pragma once
// The conversation of one message: the messages reached from it through
// shared message identifiers, breadth first, with fixed bounds so that no
// mailbox can make one request cost more than a few hundred small queries.

#include "mail/records.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstddef>
#include <vector>

namespace tavrin::storage {

inline constexpr std::size_t k_max_conversation = 200;
inline constexpr std::size_t k_max_examined_identifiers = 500;

struct Conversation {
    // The requested message first, then in the order the walk reached them.
    std::vector<mail::Header> messages;
    // Some message or identifier was left out at one of the bounds.
    bool truncated = false;

    bool operator==(Conversation const&) const = default;
};

// Uses only the header's account, folder, uid_validity and uid. NoRow when
// the message is not stored at its folder's current validity. An identifier
// that two stored messages claim as their own is not followed.
[[nodiscard]] StorageResult<Conversation> load_conversation(MailStore& store, mail::Header const& header);

} // namespace tavrin::storage
