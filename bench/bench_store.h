#pragma once
// The encrypted store the benchmarks measure, built once into a temporary
// folder: every message of the corpus applied through real sync batches,
// a share of them with cached bodies, a few of those opened recently.

#include "mail_corpus.h"
#include "storage/store.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::bench {

class BenchStore {
public:
    explicit BenchStore(CorpusOptions options);
    ~BenchStore();
    BenchStore(BenchStore const&) = delete;
    BenchStore& operator=(BenchStore const&) = delete;

    // Empty when building failed; error() then says why.
    [[nodiscard]] bool ready() const
    {
        return m_store.has_value();
    }
    [[nodiscard]] std::string const& error() const
    {
        return m_error;
    }

    [[nodiscard]] storage::MailStore& store()
    {
        return *m_store;
    }
    [[nodiscard]] MailCorpus const& corpus() const
    {
        return m_corpus;
    }
    // The highest UID stored so far; batches of new mail go above it.
    [[nodiscard]] std::uint32_t high_uid() const
    {
        return m_high_uid;
    }
    void set_high_uid(std::uint32_t uid)
    {
        m_high_uid = uid;
    }

private:
    bool build();

    test_folders::TempFolder m_dir;
    MailCorpus m_corpus;
    std::optional<storage::MailStore> m_store;
    std::uint32_t m_high_uid = 0;
    std::string m_error;
};

} // namespace tavrin::bench
