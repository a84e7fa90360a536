#pragma once
// One fetched header batch, handed from the header fetch to the store. It
// carries everything the store needs to confirm the batch against its own
// checkpoint before applying it.

#include "mail/records.h"
#include "mail/sync_planner.h"

#include <vector>

namespace tavrin::mail {

struct SyncBatch {
    // In the order of the server's FETCH answer; at most k_max_batch_size.
    // Their UIDs are exactly the UIDs the server's search found in
    // window.start .. window.end, none twice, each with the folder's
    // uid_validity of `mailbox`.
    std::vector<Header> headers;
    // The checkpoint the batch was planned from, exactly as passed in.
    SyncCheckpoint previous;
    // The planned window, including the checkpoint once the batch is stored.
    SyncWindow window;
    // What the first SELECT of this step reported.
    MailboxStatus mailbox;

    bool operator==(SyncBatch const&) const = default;
};

} // namespace tavrin::mail
