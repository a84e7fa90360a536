#pragma once
// A deterministic, realistic-looking mailbox for the benchmarks: headers in
// UID order with dates rising towards now, messages grouped into
// conversations through Message-ID and References, one conversation of a
// chosen size, and a share of messages with a few KB of body text.

#include "mail/records.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavrin::bench {

struct CorpusOptions {
    mail::AccountId account { "bench" };
    mail::FolderName folder { "INBOX" };
    mail::UidValidity uid_validity { 7 };
    std::uint32_t messages = 100000;
    std::uint32_t big_thread_size = 200; // one conversation of exactly this many
    std::uint32_t body_percent = 30; // share of messages with a cached body
    std::int64_t now = 0; // Unix seconds of the newest message
    std::int64_t span_days = 730; // the oldest message is this far back
};

// The corpus the store benchmarks build: `messages` messages dated up to
// `now`. The small one of the smoke run keeps more bodies, so that its cache
// still exceeds 1 MiB.
CorpusOptions store_bench_corpus(std::uint32_t messages, bool small, std::int64_t now);

class MailCorpus {
public:
    explicit MailCorpus(CorpusOptions options);

    CorpusOptions const& options() const
    {
        return m_options;
    }
    // Headers by UID: header(uid) for uid 1..messages.
    mail::Header const& header(std::uint32_t uid) const
    {
        return m_headers.at(uid - 1);
    }
    std::vector<mail::Header> const& headers() const
    {
        return m_headers;
    }
    bool has_body(std::uint32_t uid) const
    {
        return m_has_body.at(uid - 1);
    }
    // Body text of a message; a few KB of words, the same for the same UID.
    std::string body(std::uint32_t uid) const;
    // UIDs of the conversation of big_thread_size messages, oldest first.
    std::vector<std::uint32_t> const& big_thread() const
    {
        return m_big_thread;
    }

    // A reply to a random existing conversation, for batches of new mail.
    mail::Header new_reply(std::uint32_t uid, std::int64_t date) const;

    // Words of the vocabulary by frequency rank (0 = most common).
    std::string const& word(std::size_t rank) const
    {
        return m_words.at(rank);
    }
    // The searches the benchmarks run, so that every tool asks the same.
    std::string one_term_query() const
    {
        return word(1000);
    }
    std::string two_term_query() const
    {
        return word(150) + " " + word(400);
    }

    static std::string date_text(std::int64_t unix_seconds);

private:
    std::string words_text(std::mt19937_64& random, std::size_t count) const;

    CorpusOptions m_options;
    std::vector<std::string> m_words;
    // Zipf-like word frequencies; mutable because drawing changes its state.
    mutable std::discrete_distribution<std::size_t> m_pick_word;
    std::vector<mail::Header> m_headers;
    std::vector<bool> m_has_body;
    std::vector<std::uint32_t> m_big_thread;
};

} // namespace tavrin::bench
