/*
 * Builds the store that the benchmarks measure. The constructor opens an encrypted store in a
 * temporary folder and fills it through build(). If any step fails, it drops the store, so ready()
 * is false and m_error holds a prefixed reason. build() first applies sync batches one window at a
 * time until history reaches UID 1. It then stores the bodies the corpus marks, all in one
 * transaction.
 */
#include "bench_store.h"

#include "base/secret_string.h"
#include "mail/sync_batch.h"
#include "storage/messages.h"
#include "storage/sync_store.h"

#include <cstdlib>
#include <string_view>

namespace tavrin::bench {

namespace {

constexpr std::string_view k_bench_key = "3f1e2d4c5b6a79880f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978";

} // namespace

BenchStore::BenchStore(CorpusOptions options)
    : m_dir("tavrin-bench")
    , m_corpus(std::move(options))
{
    // A failure after the open still leaves a half-filled store, so it is dropped here to keep
    // ready() false.
    if (!build()) {
        m_store.reset();
    }
}

BenchStore::~BenchStore()
{
    // The store closes before its folder goes.
    m_store.reset();
}

bool BenchStore::build()
{
    auto opened = storage::open_store(m_dir.path() / "mail.db", base::SecretString { k_bench_key });
    if (!opened) {
        m_error = "open: " + opened.error().message;
        return false;
    }
    m_store.emplace(std::move(*opened));
    storage::MailStore& store = *m_store;
    CorpusOptions const& options = m_corpus.options();

    // Sync the whole mailbox the way the client does: a reset of the newest
    // window, then history windows down to UID 1.
    mail::MailboxStatus const mailbox { options.uid_validity, mail::Uid { options.messages + 1 }, options.messages };
    // Each pass reloads the checkpoint that the previous apply_sync_batch wrote, and that reload
    // is what moves the next planned window further back.
    while (true) {
        auto previous = storage::load_checkpoint(store, options.account, options.folder);
        if (!previous) {
            m_error = "checkpoint: " + previous.error().message;
            return false;
        }
        auto window = mail::plan_sync_window(mailbox, *previous, mail::k_max_batch_size);
        if (!window) {
            m_error = "no plan";
            return false;
        }
        mail::SyncBatch batch { {}, *previous, *window, mailbox };
        // The window's bounds are inclusive, so every UID from start to end gets a header.
        for (std::uint32_t uid = window->start.value(); uid <= window->end.value(); ++uid) {
            batch.headers.push_back(m_corpus.header(uid));
        }
        if (auto applied = storage::apply_sync_batch(store, options.account, options.folder, batch); !applied) {
            m_error = "batch: " + applied.error().message;
            return false;
        }
        // Stops once the window just applied reaches down to UID 1.
        if (window->next.history_before <= mail::Uid { 1 }) {
            break;
        }
    }
    // Every UID from 1 to messages is now applied.
    m_high_uid = options.messages;

    auto bodies = store.transaction([&](storage::MailStore& s) -> storage::StorageResult<void> {
        for (std::uint32_t uid = 1; uid <= options.messages; ++uid) {
            if (!m_corpus.has_body(uid)) {
                continue;
            }
            // The first failing store_body returns its error out of the transaction at once, and
            // the remaining bodies are skipped.
            if (auto stored = storage::store_body(s, m_corpus.header(uid), m_corpus.body(uid)); !stored) {
                return stored;
            }
        }
        // One body in twenty was opened yesterday, so eviction has
        // protected bodies to step over.
        auto opened_recently = s.execute("UPDATE messages SET opened=unixepoch()-86400 "
                                         "WHERE body IS NOT NULL AND uid%20=0");
        if (!opened_recently) {
            return std::unexpected(opened_recently.error());
        }
        return {};
    });
    if (!bodies) {
        m_error = "bodies: " + bodies.error().message;
        return false;
    }
    return true;
}

} // namespace tavrin::bench
