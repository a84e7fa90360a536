#include "storage/search_tokenizer.h"

#include "base/try.h"

#include <climits>
#include <sqlite3.h>
#include <utility>

namespace tavrin::storage {

namespace {

// How the engine hands out its full-text interface: a pointer of this kind
// bound to its fts5() function.
constexpr std::string_view k_interface_sql = "SELECT fts5(?1)";
constexpr char const* k_interface_kind = "fts5_api_ptr";

// NOTE: the table's definition names no tokenizer, so the engine made it
// with its default one and no arguments; a null name asks for that same
// default. Should the table ever name one, these must name it too.
constexpr char const* k_table_tokenizer = nullptr;
constexpr char const** k_table_tokenizer_arguments = nullptr;
constexpr int k_table_tokenizer_argument_count = 0;

// Marks a token the tokenizer put at the same place as the one before (a
// synonym of it), which the engine reads as an alternative, not a next word.
constexpr char k_colocated = '+';
constexpr char k_next = ' ';

// Each token as its mark, its length, ':' and its bytes, so no two token
// sequences give the same text.
int append_token(void* context, int flags, char const* token, int size, int, int) noexcept
{
    auto& tokens = *static_cast<std::string*>(context);
    tokens.push_back((flags & FTS5_TOKEN_COLOCATED) != 0 ? k_colocated : k_next);
    tokens += std::to_string(size);
    tokens.push_back(':');
    tokens.append(token, static_cast<std::size_t>(size));
    return SQLITE_OK;
}

StorageError tokenizer_error(int code, std::string_view what)
{
    return StorageError::database(code, std::string { what } + ": " + sqlite3_errstr(code));
}

} // namespace

struct SearchTokenizer::Instance {
    fts5_tokenizer methods {};
    Fts5Tokenizer* tokenizer = nullptr;

    Instance() = default;
    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;
    ~Instance()
    {
        if (tokenizer != nullptr) {
            methods.xDelete(tokenizer);
        }
    }
};

SearchTokenizer::SearchTokenizer(std::unique_ptr<Instance> instance)
    : m_instance(std::move(instance))
{
}

SearchTokenizer::SearchTokenizer(SearchTokenizer&& other) noexcept = default;
SearchTokenizer& SearchTokenizer::operator=(SearchTokenizer&& other) noexcept = default;
SearchTokenizer::~SearchTokenizer() = default;

StorageResult<SearchTokenizer> SearchTokenizer::open(MailStore& store)
{
    fts5_api* api = nullptr;
    {
        auto statement = TRY(store.prepare(k_interface_sql));
        TRY(statement.bind_pointer(1, static_cast<void*>(&api), k_interface_kind));
        TRY(statement.step());
    }
    if (api == nullptr) {
        return std::unexpected(StorageError::database(SQLITE_MISUSE, "the engine has no full-text interface"));
    }
    auto instance = std::make_unique<Instance>();
    void* user_data = nullptr;
    if (int const rc = api->xFindTokenizer(api, k_table_tokenizer, &user_data, &instance->methods); rc != SQLITE_OK) {
        return std::unexpected(tokenizer_error(rc, "the table's tokenizer is missing"));
    }
    if (int const rc = instance->methods.xCreate(
            user_data, k_table_tokenizer_arguments, k_table_tokenizer_argument_count, &instance->tokenizer);
        rc != SQLITE_OK) {
        instance->tokenizer = nullptr;
        return std::unexpected(tokenizer_error(rc, "the table's tokenizer cannot be made"));
    }
    return SearchTokenizer { std::move(instance) };
}

StorageResult<std::string> SearchTokenizer::tokens(std::string_view term) const
{
    if (term.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(StorageError::refused());
    }
    std::string tokens;
    int const rc = m_instance->methods.xTokenize(
        m_instance->tokenizer, &tokens, FTS5_TOKENIZE_QUERY, term.data(), static_cast<int>(term.size()), append_token);
    if (rc != SQLITE_OK) {
        return std::unexpected(tokenizer_error(rc, "a search term cannot be read"));
    }
    return tokens;
}

} // namespace tavrin::storage
