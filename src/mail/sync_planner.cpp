/*
 * Picks the next UID window to fetch for one folder and the checkpoint that holds once that window
 * is stored. New mail above high_uid comes first. Then history walks downward from history_before
 * until it reaches 1. After that, reconcile sweeps walk downward from reconcile_before and wrap
 * back to the top. A changed UIDVALIDITY restarts from the newest batch.
 */
#include "mail/sync_planner.h"

#include <algorithm>
#include <limits>

namespace tavrin::mail {

namespace {

// 0 becomes 1 so every window advances; anything above k_max_batch_size is capped.
std::uint32_t clamp_batch(std::uint32_t batch_size)
{
    if (batch_size == 0) {
        return 1;
    }
    return std::min(batch_size, k_max_batch_size);
}

// x - b, stopping at 0, and 0 turned into 1: a window never reaches below UID 1.
std::uint32_t window_start_below(std::uint32_t x, std::uint32_t b)
{
    return x > b ? x - b : 1;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    auto const max = std::numeric_limits<std::uint32_t>::max();
    // Caps at the largest uint32 instead of wrapping; the caller then takes the smaller of this
    // and UIDNEXT - 1.
    return a > max - b ? max : a + b;
}

// The planner reckons with plain numbers; its answer carries them as UIDs.
SyncWindow window(std::uint32_t start, std::uint32_t end, UidValidity validity, std::uint32_t high_uid,
    std::uint32_t history_before, std::uint32_t reconcile_before, SyncKind kind)
{
    return SyncWindow { Uid { start }, Uid { end },
        { validity, Uid { high_uid }, Uid { history_before }, Uid { reconcile_before } }, kind };
}

} // namespace

std::optional<SyncWindow> plan_sync_window(
    MailboxStatus const& status, SyncCheckpoint const& checkpoint, std::uint32_t batch_size)
{
    auto const validity = status.uid_validity;
    auto const uid_next = status.uid_next.value();
    if (validity == UidValidity { 0 } || uid_next == 0) {
        return std::nullopt;
    }

    auto const b = clamp_batch(batch_size);

    // UIDNEXT 1 means no UID was ever given out: nothing to fetch, and history_before 1 marks
    // history complete.
    if (uid_next == 1) {
        return window(0, 0, validity, 0, 1, 1, SyncKind::Empty);
    }

    // E.g. UIDNEXT 1000, batch 200: window 800..999, high_uid 999, history_before 800,
    // reconcile_before 1000.
    if (checkpoint.validity != validity) {
        auto const start = window_start_below(uid_next, b);
        return window(start, uid_next - 1, validity, uid_next - 1, start, uid_next, SyncKind::Reset);
    }

    auto const high_uid = checkpoint.high_uid.value();
    auto const history_before = checkpoint.history_before.value();
    auto const reconcile_before = checkpoint.reconcile_before.value();
    auto const highest_possible = uid_next - 1;
    // Neither state comes out of this planner for this validity, so no plan is given.
    if (high_uid > highest_possible) {
        return std::nullopt;
    }
    if (history_before == 0) {
        return std::nullopt;
    }

    if (high_uid < highest_possible) {
        auto const start = high_uid + 1;
        auto const end = std::min(highest_possible, saturating_add(high_uid, b));
        return window(start, end, validity, end, history_before, reconcile_before, SyncKind::NewMail);
    }

    if (history_before == 1) {
        // A reconcile_before below 2, or not below UIDNEXT, restarts the sweep at the top. E.g.
        // UIDNEXT 1000, batch 200: 800..999 sets reconcile_before 800, then 600..799, on down to a
        // window starting at 1, which wraps.
        auto const bound = (reconcile_before >= 2 && reconcile_before < uid_next) ? reconcile_before : uid_next;
        auto const start = window_start_below(bound, b);
        return window(start, bound - 1, validity, high_uid, 1, start, SyncKind::Reconcile);
    }

    auto const start = window_start_below(history_before, b);
    return window(start, history_before - 1, validity, high_uid, start, reconcile_before, SyncKind::History);
}

} // namespace tavrin::mail
