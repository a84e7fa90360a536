// Writes the store benchmark's mailbox as a maildir, so that other mail
// indexers can be measured on the same messages (bench/peers). Every message
// carries the header fields the store keeps and, when the store benchmark
// caches its body, that body; the others have an empty body, as they have
// no searchable body in the store.
//
//   tavrin_corpus_export DIR [MESSAGES]
//
// Prints, as one JSON object, the searches the store benchmarks run and the
// Message-ID of the message whose conversation they load.

#include "mail_corpus.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using tavrin::bench::MailCorpus;

constexpr std::uint32_t k_default_messages = 100000;

// The Message-ID without its angle brackets, as indexers spell it in queries.
std::string bare_id(std::string const& message_id)
{
    if (message_id.size() >= 2 && message_id.front() == '<' && message_id.back() == '>') {
        return message_id.substr(1, message_id.size() - 2);
    }
    return message_id;
}

std::string message_text(MailCorpus const& corpus, std::uint32_t uid)
{
    tavrin::mail::Header const& header = corpus.header(uid);
    std::string text = "Message-ID: " + header.message_id + "\nDate: " + header.date + "\nFrom: " + header.from
        + "\nTo: Reader <reader@bench.invalid>\nSubject: " + header.subject + "\n";
    if (!header.references.empty()) {
        text += "References: " + header.references + "\n";
    }
    text += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
    if (corpus.has_body(uid)) {
        text += corpus.body(uid);
    }
    return text;
}

bool write_maildir(MailCorpus const& corpus, std::filesystem::path const& dir)
{
    std::error_code error;
    for (char const* sub : { "cur", "new", "tmp" }) {
        std::filesystem::create_directories(dir / sub, error);
    }
    if (error) {
        return false;
    }
    for (std::uint32_t uid = 1; uid <= corpus.options().messages; ++uid) {
        // Read messages carry the maildir "seen" flag.
        std::string const name = std::to_string(uid) + ".tavrin-bench:2," + (corpus.header(uid).unread ? "" : "S");
        std::ofstream out(dir / "cur" / name, std::ios::binary);
        out << message_text(corpus, uid);
        if (!out) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [MESSAGES]\n", argv[0]);
        return 2;
    }
    std::uint32_t const messages = argc == 3 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : k_default_messages;
    auto const now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    MailCorpus const corpus { tavrin::bench::store_bench_corpus(messages, false, now) };
    if (!write_maildir(corpus, argv[1])) {
        std::fprintf(stderr, "cannot write the maildir %s\n", argv[1]);
        return 1;
    }
    nlohmann::json const queries {
        { "messages", messages },
        { "one_term", corpus.one_term_query() },
        { "two_terms", corpus.two_term_query() },
        { "conversation_id", bare_id(corpus.header(corpus.big_thread().back()).message_id) },
    };
    std::printf("%s\n", queries.dump().c_str());
    return 0;
}
