/*
 * Keeps one account's cached message bodies within its policy. The policy comes from cache_policy,
 * or is the default when no row exists. Usage and eviction sum body sizes in bytes. Eviction
 * clears the bodies of unpinned messages not opened in the last 30 days, oldest arrival first, in
 * passes of up to 200 rows, all inside one transaction. Prefetch selection reads the policy and
 * usage first, then asks for bodiless messages at a folder's current validity within the mode's
 * arrival window.
 */
#include "storage/cache.h"

#include "base/try.h"
#include "storage/messages.h"
#include "storage/rows.h"

#include <chrono>
#include <sqlite3.h>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_read_policy_sql = "SELECT mode,days,quota FROM cache_policy WHERE account=?";
constexpr std::string_view k_save_policy_sql
    = "INSERT INTO cache_policy VALUES(?,?,?,?) ON CONFLICT(account) DO UPDATE SET "
      "mode=excluded.mode,days=excluded.days,quota=excluded.quota";
// The cast makes length count the bytes of a text body rather than its characters, and coalesce
// gives 0 when no body is cached. The second sum is the protected part: pinned, or opened within
// k_protected_seconds.
constexpr std::string_view k_usage_sql
    = "SELECT coalesce(sum(length(CAST(body AS BLOB))),0),coalesce(sum(CASE WHEN pinned=1 OR "
      "opened>=unixepoch()-2592000 THEN length(CAST(body AS BLOB)) ELSE 0 END),0) FROM messages "
      "WHERE account=? AND body IS NOT NULL";
constexpr std::string_view k_total_sql
    = "SELECT coalesce(sum(length(CAST(body AS BLOB))),0) FROM messages WHERE account=?";
// Only bodies that eviction may drop, oldest arrival first with uid breaking ties, at most
// k_eviction_pass of them. A dropped row's body is now NULL, so the next pass does not see it
// again.
constexpr std::string_view k_eviction_candidates_sql
    = "SELECT rowid,length(CAST(body AS BLOB)) FROM messages WHERE account=? AND body IS NOT NULL AND pinned=0 AND "
      "(opened IS NULL OR opened<unixepoch()-2592000) ORDER BY received_at,uid LIMIT 200";
constexpr std::string_view k_drop_body_sql = "UPDATE messages SET body=NULL WHERE rowid=?";
// Bodiless messages at a folder's current validity, newest first, no larger than
// k_max_prefetch_size and arriving at most a day after the engine's clock. The lower arrival bound
// comes from prefetch_lower_bound.
constexpr auto k_prefetch_sql = join_sql("SELECT ", k_header_columns,
    " FROM messages m JOIN cursors c ON c.account=m.account AND c.folder=m.folder AND c.validity=m.validity "
    "WHERE m.account=? AND m.body IS NULL AND m.received_at>=? AND m.received_at<=unixepoch()+86400 AND "
    "m.size<=5242880 ORDER BY m.received_at DESC,m.uid DESC LIMIT ?");

constexpr std::int64_t k_seconds_per_day = 86400;

// Sizes, sums and quotas are unsigned; a negative stored value is damage.
StorageResult<std::uint64_t> read_u64(Statement const& row, int column)
{
    auto value = TRY(row.integer(column));
    if (value < 0) {
        return std::unexpected(StorageError::database(SQLITE_MISMATCH, "negative size in column"));
    }
    return static_cast<std::uint64_t>(value);
}

struct EvictionCandidate {
    std::int64_t rowid = 0;
    std::uint64_t size = 0;
};

StorageResult<std::vector<EvictionCandidate>> read_eviction_pass(MailStore& store, mail::AccountId const& account)
{
    auto query = TRY(store.query(k_eviction_candidates_sql, account));
    return collect_rows(query, [](Statement const& row) -> StorageResult<EvictionCandidate> {
        auto rowid = TRY(row.integer(0));
        auto size = TRY(read_u64(row, 1));
        return EvictionCandidate { rowid, size };
    });
}

std::int64_t process_clock_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

StorageResult<CachePolicy> load_cache_policy(MailStore& store, mail::AccountId const& account)
{
    auto query = TRY(store.query(k_read_policy_sql, account));
    auto row = TRY(query.step());
    if (!row) {
        return k_default_cache_policy;
    }
    auto mode = TRY(query.text(0));
    auto days = TRY(query.u32(1));
    auto quota = TRY(read_u64(query, 2));
    // An unknown stored mode text reads back as Smart instead of failing the load.
    return CachePolicy { cache_mode_from_stored(mode), days, quota };
}

StorageResult<void> save_cache_policy(MailStore& store, mail::AccountId const& account, CachePolicy const& policy)
{
    if (!cache_policy_in_range(policy)) {
        return std::unexpected(StorageError::refused());
    }
    // The quota is at most 100 GiB here, so it fits the engine's integer.
    TRY(store.execute(k_save_policy_sql, account, policy.mode, policy.days, static_cast<std::int64_t>(policy.quota)));
    return {};
}

StorageResult<CacheUsage> load_cache_usage(MailStore& store, mail::AccountId const& account)
{
    auto policy = TRY(load_cache_policy(store, account));
    auto query = TRY(store.query(k_usage_sql, account));
    TRY(query.step_row());
    auto bytes = TRY(read_u64(query, 0));
    auto protected_bytes = TRY(read_u64(query, 1));
    // Over quota only when strictly above it, so usage exactly equal to the quota is not over.
    return CacheUsage { bytes, protected_bytes, policy.quota, bytes > policy.quota };
}

StorageResult<std::uint64_t> enforce_cache_quota(MailStore& store, mail::AccountId const& account)
{
    // The policy is read before the transaction opens, so the quota stays fixed for the whole
    // eviction.
    auto policy = TRY(load_cache_policy(store, account));
    std::uint64_t const quota = policy.quota;

    return store.transaction([&](MailStore& s) -> StorageResult<std::uint64_t> {
        std::uint64_t total = 0;
        {
            auto query = TRY(s.query(k_total_sql, account));
            TRY(query.step_row());
            auto sum = TRY(read_u64(query, 0));
            total = sum;
        }
        // The total is summed once and then only lowered by what is dropped.
        std::uint64_t dropped = 0;
        while (total > quota) {
            auto pass = TRY(read_eviction_pass(s, account));
            if (pass.empty()) {
                break; // what remains is protected
            }
            for (EvictionCandidate const& candidate : pass) {
                TRY(s.execute(k_drop_body_sql, candidate.rowid));
                ++dropped;
                // The subtraction stops at 0. Example: with quota 100, total 250 and candidates of
                // 80 and 90, the total goes to 170 and then to 80, the loop stops, and 2 is
                // answered.
                total = candidate.size < total ? total - candidate.size : 0;
                if (total <= quota) {
                    break;
                }
            }
        }
        return dropped;
    });
}

StorageResult<std::int64_t> prefetch_lower_bound(CachePolicy const& policy, std::int64_t now)
{
    // FullOffline has no window, and it is answered before the clock is checked.
    if (policy.mode == CacheMode::FullOffline) {
        return 0;
    }
    if (now < 0) {
        return std::unexpected(StorageError::refused());
    }
    // days is widened before multiplying, so the product cannot overflow. Example: now 10,000,000
    // with 60 days gives a window of 5,184,000 and a bound of 4,816,000.
    std::int64_t const window = static_cast<std::int64_t>(policy.days) * k_seconds_per_day;
    return now > window ? now - window : 0;
}

StorageResult<std::vector<mail::Header>> select_prefetch_candidates(
    MailStore& store, mail::AccountId const& account, std::uint32_t limit)
{
    auto policy = TRY(load_cache_policy(store, account));
    if (policy.mode == CacheMode::HeadersOnly) {
        return std::vector<mail::Header> {};
    }
    auto usage = TRY(load_cache_usage(store, account));
    // Stops once usage reaches the quota, even where over_quota would still be false.
    if (usage.bytes >= usage.quota) {
        return std::vector<mail::Header> {};
    }
    auto lower_bound = TRY(prefetch_lower_bound(policy, process_clock_seconds()));
    // clamp_limit turns 0 into 1 and anything above 10 into 10.
    auto query = TRY(store.query(k_prefetch_sql, account, lower_bound, clamp_limit(limit, k_max_prefetch_candidates)));
    return read_headers(query);
}

} // namespace tavrin::storage
