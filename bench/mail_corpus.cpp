/*
 * Generates the mailbox deterministically from one fixed seed. The constructor first builds a
 * 6000-word vocabulary with Zipf-like weights. It then walks UIDs 1..messages, giving each header
 * a date, sender, unread flag, size and conversation. A message joins the big conversation at
 * evenly spaced UIDs; otherwise it often replies to one of the 64 newest open conversations, and
 * otherwise it starts a new one. Draws happen in a fixed order, so changing any one of them shifts
 * every later header. Bodies are not kept; body() regenerates them from a seed mixed with the UID.
 */
#include "mail_corpus.h"

#include <array>
#include <ctime>
#include <deque>

namespace tavrin::bench {

namespace {

constexpr std::size_t k_vocabulary = 6000;
constexpr std::size_t k_open_threads = 64; // replies go to one of the recent conversations
constexpr std::size_t k_references_kept = 10; // root plus the nearest ancestors
constexpr std::uint64_t k_seed = 20261217;

std::string message_id(std::uint32_t uid)
{
    return "<m" + std::to_string(uid) + ".x@bench.invalid>";
}

struct Thread {
    std::vector<std::uint32_t> members;
    std::string subject;
};

std::string references_for(Thread const& thread)
{
    // Root first, then the last ancestors, as clients shorten long chains.
    std::string refs = message_id(thread.members.front());
    // Keeps the root plus at most the last ten members; with 15 members, first is 5, giving the
    // root then members 5..14.
    std::size_t const first = thread.members.size() > k_references_kept ? thread.members.size() - k_references_kept : 1;
    for (std::size_t i = first; i < thread.members.size(); ++i) {
        refs += ' ';
        refs += message_id(thread.members[i]);
    }
    return refs;
}

} // namespace

CorpusOptions store_bench_corpus(std::uint32_t messages, bool small, std::int64_t now)
{
    return CorpusOptions {
        .messages = messages, .big_thread_size = small ? 50U : 200U, .body_percent = small ? 60U : 30U, .now = now
    };
}

MailCorpus::MailCorpus(CorpusOptions options)
    : m_options(std::move(options))
{
    std::mt19937_64 random(k_seed);
    static constexpr std::array<char const*, 20> k_syllables { "ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ber",
        "dan", "fel", "gor", "hin", "jun", "kel", "lam", "mor", "nix", "pra", "quo" };
    std::uniform_int_distribution<std::size_t> syllable(0, k_syllables.size() - 1);
    m_words.reserve(k_vocabulary);
    std::vector<double> weights;
    for (std::size_t i = 0; i < k_vocabulary; ++i) {
        std::string word;
        // Words are two to four syllables long, cycling by index.
        std::size_t const length = 2 + i % 3;
        for (std::size_t s = 0; s < length; ++s) {
            word += k_syllables[syllable(random)];
        }
        word += std::to_string(i % 97);
        m_words.push_back(std::move(word));
        // Weight 1/(rank+1), so word 0 is drawn a thousand times as often as word 999.
        weights.push_back(1.0 / static_cast<double>(i + 1));
    }
    m_pick_word = std::discrete_distribution<std::size_t>(weights.begin(), weights.end());

    std::uint32_t const count = m_options.messages;
    std::int64_t const span = m_options.span_days * 86400;
    m_headers.reserve(count);
    m_has_body.reserve(count);
    std::uniform_int_distribution<std::uint32_t> percent(0, 99);
    std::uniform_int_distribution<std::size_t> pick_open(0, k_open_threads - 1);
    std::uniform_int_distribution<std::uint32_t> size(2000, 60000);

    // The big conversation's members are spread evenly over the mailbox.
    std::uint32_t const big = std::min(m_options.big_thread_size, count);
    // With 100000 messages and a big thread of 200, the step is 500, so UIDs 500, 1000, ...,
    // 100000 join it. With fewer messages than the size, the step is 1 and every message joins.
    std::uint32_t const big_step = big > 0 ? std::max<std::uint32_t>(1, count / big) : 0;
    Thread big_thread { {}, "Quarterly planning " + m_words[500] };

    std::deque<Thread> open_threads;
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        mail::Header header;
        header.account = m_options.account;
        header.folder = m_options.folder;
        header.uid_validity = m_options.uid_validity;
        header.uid = mail::Uid { uid };
        header.message_id = message_id(uid);
        header.from = "Sender " + m_words[uid % 300] + " <s" + std::to_string(uid % 300) + "@bench.invalid>";
        // UID count gets age 0 and so date now; UID 1 is dated almost span_days back.
        std::int64_t const age = span - span * static_cast<std::int64_t>(uid) / count;
        header.date = date_text(m_options.now - age);
        header.unread = percent(random) < 20;
        header.size = size(random);

        // The size check stops joining once the thread is full, even if later UIDs fall on the
        // step.
        bool const in_big = big_step > 0 && uid % big_step == 0 && big_thread.members.size() < big;
        Thread* thread = nullptr;
        if (in_big) {
            thread = &big_thread;
        } else if (!open_threads.empty() && percent(random) < 55) {
            // The pick ranges over 0..63, but early on fewer threads are open, so it is reduced
            // modulo the current count.
            thread = &open_threads[pick_open(random) % open_threads.size()];
        }
        if (thread != nullptr && !thread->members.empty()) {
            header.subject = "Re: " + thread->subject;
            header.references = references_for(*thread);
        } else if (thread != nullptr) {
            header.subject = thread->subject; // the first message of the big conversation
        } else {
            Thread fresh { {}, words_text(random, 3 + uid % 5) };
            header.subject = fresh.subject;
            open_threads.push_back(std::move(fresh));
            // Drops the oldest conversation so that replies only go to the 64 most recent ones.
            if (open_threads.size() > k_open_threads) {
                open_threads.pop_front();
            }
            thread = &open_threads.back();
        }
        thread->members.push_back(uid);
        m_headers.push_back(std::move(header));
        // Drawn last for each UID, after the subject draws.
        m_has_body.push_back(percent(random) < m_options.body_percent);
    }
    m_big_thread = big_thread.members;
}

std::string MailCorpus::body(std::uint32_t uid) const
{
    // The engine is seeded from the UID alone, so the text does not depend on the constructor's
    // draws or on call order.
    std::mt19937_64 random(k_seed ^ (std::uint64_t { uid } * 0x9E3779B97F4A7C15ULL));
    std::uniform_int_distribution<std::size_t> words(300, 600); // about 2 to 5 KB
    return "Hello,\n\n" + words_text(random, words(random)) + "\n\nRegards\n";
}

mail::Header MailCorpus::new_reply(std::uint32_t uid, std::int64_t date) const
{
    // UIDs above messages wrap around; with 100000 messages, UID 100001 replies to the header of
    // UID 2.
    mail::Header const& parent = m_headers[uid % m_headers.size()];
    mail::Header header = parent;
    header.uid = mail::Uid { uid };
    header.message_id = message_id(uid);
    header.subject = "Re: " + parent.subject;
    // Unlike references_for, this appends the parent's id without shortening the chain.
    header.references = parent.references.empty() ? parent.message_id : parent.references + " " + parent.message_id;
    header.date = date_text(date);
    header.unread = true;
    return header;
}

std::string MailCorpus::words_text(std::mt19937_64& random, std::size_t count) const
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // Every twelfth word starts a new sentence line.
            text += i % 12 == 0 ? ".\n" : " ";
        }
        text += m_words[m_pick_word(random)];
    }
    return text;
}

std::string MailCorpus::date_text(std::int64_t unix_seconds)
{
    std::time_t const time = static_cast<std::time_t>(unix_seconds);
    std::tm parts {};
    // Converted as UTC to match the +0000 written into the text.
    gmtime_r(&time, &parts);
    std::array<char, 64> text {};
    std::size_t const length = std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return std::string(text.data(), length);
}

} // namespace tavrin::bench
