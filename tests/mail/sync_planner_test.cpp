/*
 * Checks plan_sync_window, which takes a folder status, a saved checkpoint and a batch size and
 * picks the next window of UIDs to fetch, together with the checkpoint to save after it.
 * Plain-number mirror structs fill a rule table, and typed() turns each of them into its typed
 * value before the call. The table's rows run as one parameterised test. A grid sweep checks
 * properties that hold for every plan, and a walk feeds each returned checkpoint back in, from a
 * reset through history into repeated reconcile sweeps.
 */
#include "mail/sync_planner.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace tavrin::mail {
namespace {

// Rows with uid_next at k_max check that the window arithmetic does not wrap at the top of the UID
// range.
constexpr std::uint32_t k_max = std::numeric_limits<std::uint32_t>::max();

// The table keeps plain numbers; these give them their kinds.
struct Status {
    std::uint32_t validity = 0;
    std::uint32_t uid_next = 0;
    std::uint32_t exists = 0;

    [[nodiscard]] MailboxStatus typed() const
    {
        return { UidValidity { validity }, Uid { uid_next }, exists };
    }
};

struct Checkpoint {
    std::uint32_t validity = 0;
    std::uint32_t high_uid = 0;
    std::uint32_t history_before = 0;
    std::uint32_t reconcile_before = 0;

    // The numbers become, in order, the validity, the highest UID fetched, the lower bound history
    // counts down from, and the lower bound reconcile counts down from.
    [[nodiscard]] SyncCheckpoint typed() const
    {
        return { UidValidity { validity }, Uid { high_uid }, Uid { history_before }, Uid { reconcile_before } };
    }
};

struct Window {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Checkpoint next;
    SyncKind kind = SyncKind::Empty;

    // An Empty window has 0 at both ends; otherwise start and end are inclusive UIDs.
    [[nodiscard]] SyncWindow typed() const
    {
        return { Uid { start }, Uid { end }, next.typed(), kind };
    }
};

struct PlanCase {
    char const* name;
    Status status;
    Checkpoint checkpoint;
    std::uint32_t batch;
    std::optional<Window> expected;
};

// The planner's rule table, one row per documented edge.
std::vector<PlanCase> const k_cases {
    { "empty folder", { 7, 1, 0 }, {}, 100, Window { 0, 0, { 7, 0, 1, 1 }, SyncKind::Empty } },
    { "empty folder ignores checkpoint", { 7, 1, 0 }, { 7, 500, 3, 9 }, 0,
        Window { 0, 0, { 7, 0, 1, 1 }, SyncKind::Empty } },
    { "uidnext zero", { 7, 0, 0 }, {}, 100, std::nullopt },
    { "validity zero", { 0, 50, 0 }, {}, 100, std::nullopt },
    { "reset newest window", { 7, 1001, 0 }, {}, 100, Window { 901, 1000, { 7, 1000, 901, 1001 }, SyncKind::Reset } },
    { "reset batch zero is one", { 7, 1001, 0 }, {}, 0,
        Window { 1000, 1000, { 7, 1000, 1000, 1001 }, SyncKind::Reset } },
    { "reset batch clamped to 200", { 7, 1001, 0 }, {}, 5000,
        Window { 801, 1000, { 7, 1000, 801, 1001 }, SyncKind::Reset } },
    { "reset small folder", { 7, 51, 0 }, {}, 100, Window { 1, 50, { 7, 50, 1, 51 }, SyncKind::Reset } },
    { "reset N minus b exactly one", { 7, 51, 0 }, {}, 50, Window { 1, 50, { 7, 50, 1, 51 }, SyncKind::Reset } },
    { "reset N equals b", { 7, 50, 0 }, {}, 50, Window { 1, 49, { 7, 49, 1, 50 }, SyncKind::Reset } },
    { "new mail", { 7, 1011, 0 }, { 7, 1000, 901, 1001 }, 100,
        Window { 1001, 1010, { 7, 1010, 901, 1001 }, SyncKind::NewMail } },
    { "new mail saturates", { 7, k_max, 0 }, { 7, 4294967290u, 5, 9 }, 100,
        Window { 4294967291u, 4294967294u, { 7, 4294967294u, 5, 9 }, SyncKind::NewMail } },
    { "new mail bounded by batch", { 7, 2000, 0 }, { 7, 1000, 901, 1001 }, 100,
        Window { 1001, 1100, { 7, 1100, 901, 1001 }, SyncKind::NewMail } },
    { "history", { 7, 1001, 0 }, { 7, 1000, 901, 1001 }, 100,
        Window { 801, 900, { 7, 1000, 801, 1001 }, SyncKind::History } },
    { "history last window", { 7, 1001, 0 }, { 7, 1000, 60, 1001 }, 100,
        Window { 1, 59, { 7, 1000, 1, 1001 }, SyncKind::History } },
    { "history before two", { 7, 1001, 0 }, { 7, 1000, 2, 1001 }, 100,
        Window { 1, 1, { 7, 1000, 1, 1001 }, SyncKind::History } },
    { "reconcile from top", { 7, 1001, 0 }, { 7, 1000, 1, 1001 }, 100,
        Window { 901, 1000, { 7, 1000, 1, 901 }, SyncKind::Reconcile } },
    { "reconcile below 150", { 7, 1001, 0 }, { 7, 1000, 1, 150 }, 100,
        Window { 50, 149, { 7, 1000, 1, 50 }, SyncKind::Reconcile } },
    { "reconcile below 80 reaches uid 1", { 7, 1001, 0 }, { 7, 1000, 1, 80 }, 100,
        Window { 1, 79, { 7, 1000, 1, 1 }, SyncKind::Reconcile } },
    { "reconcile restarts after 1", { 7, 1001, 0 }, { 7, 1000, 1, 1 }, 100,
        Window { 901, 1000, { 7, 1000, 1, 901 }, SyncKind::Reconcile } },
    { "reconcile restarts after 0", { 7, 1001, 0 }, { 7, 1000, 1, 0 }, 100,
        Window { 901, 1000, { 7, 1000, 1, 901 }, SyncKind::Reconcile } },
    { "reconcile bound at uidnext restarts", { 7, 1001, 0 }, { 7, 1000, 1, 1001 }, 1000,
        Window { 801, 1000, { 7, 1000, 1, 801 }, SyncKind::Reconcile } },
    { "reconcile bound two", { 7, 1001, 0 }, { 7, 1000, 1, 2 }, 100,
        Window { 1, 1, { 7, 1000, 1, 1 }, SyncKind::Reconcile } },
    { "high uid above uidnext", { 7, 1001, 0 }, { 7, 1200, 1, 1 }, 100, std::nullopt },
    { "history_before zero before new mail", { 7, 1001, 0 }, { 7, 900, 0, 1001 }, 100, std::nullopt },
    { "validity change resets", { 7, 1001, 0 }, { 6, 1000, 1, 1 }, 100,
        Window { 901, 1000, { 7, 1000, 901, 1001 }, SyncKind::Reset } },
    { "reset at top of uid space", { 7, k_max, 0 }, {}, 200,
        Window { k_max - 200, k_max - 1, { 7, k_max - 1, k_max - 200, k_max }, SyncKind::Reset } },
};

// gtest prints a parameter through PrintTo, so a failure shows the row's name instead of its raw
// bytes.
void PrintTo(PlanCase const& row, std::ostream* out)
{
    *out << row.name;
}

class PlanTable : public testing::TestWithParam<PlanCase> { };

// The rows follow these rules. The batch is clamped to 1..200, so 0 becomes 1 and 5000 becomes
// 200. uid_next 1 gives Empty, and uid_next 0 or validity 0 gives no plan. A checkpoint of another
// validity resets to the newest batch, so uid_next 1001 with batch 100 gives 901..1000. A high UID
// below uid_next − 1 fetches new mail above it. Otherwise history counts down below history_before
// until it reaches 1, then reconcile counts down below reconcile_before and restarts from the top
// once that bound is 1 or less.
TEST_P(PlanTable, MatchesRule)
{
    auto const& c = GetParam();
    // transform keeps std::nullopt empty, so refusal rows compare against an empty optional
    // SyncWindow.
    auto const expected = c.expected.transform([](Window const& window) { return window.typed(); });
    EXPECT_EQ(plan_sync_window(c.status.typed(), c.checkpoint.typed(), c.batch), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Planner, PlanTable, testing::ValuesIn(k_cases), [](testing::TestParamInfo<PlanCase> const& row) {
        std::string name = row.param.name;
        for (auto& ch : name) {
            // Test names may hold only letters, digits and underscores, so every other character
            // becomes '_'. The unsigned char cast keeps std::isalnum defined for bytes above 127.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// Values that exercise the arithmetic edges of every rule.
std::array<std::uint32_t, 12> const k_grid { 0, 1, 2, 3, 99, 100, 101, 199, 200, 201, k_max - 1, k_max };

// The sweep runs 12·12·12·5·2·4 = 69,120 combinations. The status validity stays at 7, so
// checkpoint validity 8 drives the reset path.
TEST(PlannerInvariants, HoldOverGridOfStatusesAndCheckpoints)
{
    std::size_t planned = 0;
    for (auto uid_next : k_grid) {
        for (auto high : k_grid) {
            for (auto history : k_grid) {
                for (auto reconcile : std::array<std::uint32_t, 5> { 0, 1, 2, 150, k_max }) {
                    for (auto validity : std::array<std::uint32_t, 2> { 7, 8 }) {
                        for (auto batch : std::array<std::uint32_t, 4> { 0, 1, 100, 5000 }) {
                            MailboxStatus const status = Status { 7, uid_next, 0 }.typed();
                            SyncCheckpoint const cp = Checkpoint { validity, high, history, reconcile }.typed();
                            auto const window = plan_sync_window(status, cp, batch);
                            if (!window) {
                                // No plan only for the documented reasons.
                                bool const same = validity == 7;
                                // No plan is allowed only when uid_next is 0, or when the validity
                                // matches and the high UID passes uid_next − 1 or history_before
                                // is 0. uid_next > 1 is tested first, so uid_next − 1 cannot wrap.
                                EXPECT_TRUE(
                                    uid_next == 0 || (uid_next > 1 && same && (high > uid_next - 1 || history == 0)))
                                    << uid_next << ' ' << high << ' ' << history;
                                continue;
                            }
                            ++planned;
                            // Mirrors the planner's clamp of the batch to 1..200.
                            auto const clamped = batch == 0 ? 1u : std::min(batch, 200u);
                            auto const start = window->start.value();
                            auto const end = window->end.value();
                            EXPECT_EQ(window->next.validity, UidValidity { 7 });
                            if (window->kind == SyncKind::Empty) {
                                EXPECT_EQ(uid_next, 1u);
                                EXPECT_EQ(start, 0u);
                                EXPECT_EQ(end, 0u);
                            } else {
                                EXPECT_GE(start, 1u);
                                EXPECT_LE(start, end);
                                // Working in 64 bits makes a start one past end wrap to a huge
                                // length that fails. In 32 bits that case would give 0 and pass.
                                EXPECT_LE(std::uint64_t { end } - start + 1, clamped);
                                // History windows are exempt because their end follows
                                // history_before, which the grid also sets above uid_next.
                                if (window->kind != SyncKind::History) {
                                    EXPECT_LE(end, uid_next - 1);
                                }
                            }
                            // Re-planning with the window's own length confirms it.
                            auto const length = window->kind == SyncKind::Empty ? 1u : end - start + 1;
                            // The batch matters only through its clamp, so asking for exactly the
                            // window's length must reproduce the same window and checkpoint.
                            EXPECT_EQ(plan_sync_window(status, cp, length), window);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(planned, 0u);
}

// With uid_next 5001 and batch 200, step 0 resets to 4801..5000. Steps 1–24 walk history down to
// history_before 1, and steps 25–49 reconcile from 5001 down to 1. Step 50 restarts at 5000; step
// 25 also ends at 5000, which is why only a restart after step 30 counts.
TEST(PlannerInvariants, EachKindChangesOnlyItsOwnField)
{
    MailboxStatus const status = Status { 7, 5001, 0 }.typed();
    SyncCheckpoint checkpoint {};
    // Walk a folder from first sync to a full reconcile sweep and back to the top.
    bool saw_reconcile_restart = false;
    for (int step = 0; step < 200; ++step) {
        auto const window = plan_sync_window(status, checkpoint, 200);
        ASSERT_TRUE(window);
        auto const& next = window->next;
        // The status never changes and the reset leaves high_uid at uid_next − 1, so no NewMail
        // window can arise.
        switch (window->kind) {
        case SyncKind::History:
            EXPECT_EQ(next.high_uid, checkpoint.high_uid);
            EXPECT_EQ(next.reconcile_before, checkpoint.reconcile_before);
            EXPECT_LT(next.history_before, checkpoint.history_before);
            break;
        case SyncKind::Reconcile:
            EXPECT_EQ(next.high_uid, checkpoint.high_uid);
            EXPECT_EQ(next.history_before, Uid { 1 });
            if (window->end == Uid { 5000 } && step > 30) {
                saw_reconcile_restart = true;
            }
            break;
        case SyncKind::Reset:
            EXPECT_EQ(step, 0);
            break;
        default:
            ADD_FAILURE() << "unexpected kind " << base::enum_name(window->kind);
        }
        // Feeding back next moves the walk along; without it every step would repeat the reset.
        checkpoint = next;
    }
    EXPECT_TRUE(saw_reconcile_restart);
}

TEST(SyncKindNames, AreTheAnswerTexts)
{
    EXPECT_EQ(base::enum_name(SyncKind::Reset), "Reset");
    EXPECT_EQ(base::enum_name(SyncKind::NewMail), "NewMail");
    EXPECT_EQ(base::enum_name(SyncKind::History), "History");
    EXPECT_EQ(base::enum_name(SyncKind::Reconcile), "Reconcile");
    EXPECT_EQ(base::enum_name(SyncKind::Empty), "Empty");
}

} // namespace
} // namespace tavrin::mail
