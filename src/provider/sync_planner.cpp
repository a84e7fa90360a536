/*
 * Plans one bounded UID window per call from a folder's SELECT status and its stored checkpoint,
 * and returns the window together with the checkpoint that follows it. A changed validity restarts
 * from the newest UIDs. Otherwise new mail above high_uid comes first, then history walks down
 * towards UID 1, and once history reaches 1, reconcile sweeps run repeatedly from the top down. A
 * window never holds more UIDs than the clamped batch size.
 */
#include "provider/sync_planner.h"

#include <algorithm>
#include <limits>

namespace tavrin::provider {

namespace {

// A zero batch becomes 1 so that every window advances; larger requests are capped at
// k_max_batch_size.
std::uint32_t clamp_batch(std::uint32_t batch_size)
{
    if (batch_size == 0)
        return 1;
    return std::min(batch_size, k_max_batch_size);
}

// x - b, stopping at 0, and 0 turned into 1: a window never reaches below UID 1.
std::uint32_t window_start_below(std::uint32_t x, std::uint32_t b)
{
    return x > b ? x - b : 1;
}

// Keeps high_uid + b from wrapping past the uint32 maximum; the caller then caps the end at
// uid_next - 1.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b)
{
    auto const max = std::numeric_limits<std::uint32_t>::max();
    return a > max - b ? max : a + b;
}

} // namespace

std::string_view sync_kind_name(SyncKind kind)
{
    switch (kind) {
    case SyncKind::Reset: return "Reset";
    case SyncKind::NewMail: return "NewMail";
    case SyncKind::History: return "History";
    case SyncKind::Reconcile: return "Reconcile";
    case SyncKind::Empty: return "Empty";
    }
    // A value outside the enum cannot come from our code.
    return "Empty";
}

std::optional<SyncWindow> plan_sync_window(MailboxStatus const& status, SyncCheckpoint const& checkpoint,
                                           std::uint32_t batch_size)
{
    auto const validity = status.uid_validity;
    auto const uid_next = status.uid_next;
    // Refusing uid_next 0 here also keeps every uid_next - 1 below from wrapping.
    if (validity == 0 || uid_next == 0)
        return std::nullopt;

    auto const b = clamp_batch(batch_size);

    // No UID has been assigned yet. Whatever the old checkpoint was, the result marks history
    // complete (1) with high_uid 0.
    if (uid_next == 1)
        return SyncWindow{0, 0, {validity, 0, 1, 1}, SyncKind::Empty};

    // Example: uid_next 1001 and batch 200 give a Reset over 801..1000 with next {validity, 1000,
    // 801, 1001}.
    if (checkpoint.validity != validity) {
        auto const start = window_start_below(uid_next, b);
        return SyncWindow{start, uid_next - 1, {validity, uid_next - 1, start, uid_next}, SyncKind::Reset};
    }

    auto const highest_possible = uid_next - 1;
    // The planner never writes history_before 0 itself, and a high_uid above uid_next - 1 cannot
    // be continued, so both give no plan.
    if (checkpoint.high_uid > highest_possible)
        return std::nullopt;
    if (checkpoint.history_before == 0)
        return std::nullopt;

    // New mail takes precedence and carries the history and reconcile positions over unchanged.
    // Example: high 1000, uid_next 1500 and batch 200 give 1001..1200.
    if (checkpoint.high_uid < highest_possible) {
        auto const start = checkpoint.high_uid + 1;
        auto const end = std::min(highest_possible, saturating_add(checkpoint.high_uid, b));
        return SyncWindow{
            start, end, {validity, end, checkpoint.history_before, checkpoint.reconcile_before}, SyncKind::NewMail};
    }

    // Reconcile runs only once history is complete. A reconcile_before outside 2..uid_next-1, such
    // as 1 after a finished sweep, restarts the sweep just below uid_next.
    if (checkpoint.history_before == 1) {
        auto const bound = (checkpoint.reconcile_before >= 2 && checkpoint.reconcile_before < uid_next)
                               ? checkpoint.reconcile_before
                               : uid_next;
        auto const start = window_start_below(bound, b);
        return SyncWindow{start, bound - 1, {validity, checkpoint.high_uid, 1, start}, SyncKind::Reconcile};
    }

    // Example: history_before 801 and batch 200 give 601..800 and history_before 601. When a
    // window starts at 1, the next history_before is 1, which marks history complete.
    auto const start = window_start_below(checkpoint.history_before, b);
    return SyncWindow{start,
                      checkpoint.history_before - 1,
                      {validity, checkpoint.high_uid, start, checkpoint.reconcile_before},
                      SyncKind::History};
}

} // namespace tavrin::provider
