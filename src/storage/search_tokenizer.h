#pragma once
// The full-text table's own tokenizer, run on one term of a query exactly
// as the engine runs it when it reads that term as a quoted phrase. Two
// terms with the same tokens are the same phrase to the engine: they match
// the same messages, so a query needs only one of them.

#include "storage/store.h"

#include <memory>
#include <string>
#include <string_view>

namespace tavrin::storage {

class SearchTokenizer {
public:
    // The tokenizer the table `search` was made with, taken from the
    // store's own engine.
    [[nodiscard]] static StorageResult<SearchTokenizer> open(MailStore& store);

    SearchTokenizer(SearchTokenizer&& other) noexcept;
    SearchTokenizer& operator=(SearchTokenizer&& other) noexcept;
    SearchTokenizer(SearchTokenizer const&) = delete;
    SearchTokenizer& operator=(SearchTokenizer const&) = delete;
    ~SearchTokenizer();

    // The tokens of `term` (the text between the quotes, quotes not
    // doubled), in order, written as one text that is equal for two terms
    // exactly when their tokens are. Empty when the term holds no token.
    [[nodiscard]] StorageResult<std::string> tokens(std::string_view term) const;

private:
    struct Instance;
    explicit SearchTokenizer(std::unique_ptr<Instance> instance);

    std::unique_ptr<Instance> m_instance;
};

} // namespace tavrin::storage
