/*
 * Backs the shared fuzz helpers: require aborts with the property's name so the fuzzer keeps the
 * failing input, split_line cuts text at its first line feed, and scratch_store builds one store
 * per process on its first call. inbox_header and store_first_batch seed that store with headers
 * at validity 7, as a first sync of k_folder would.
 */
#include "fuzz_support.h"

#include "base/secret_string.h"
#include "mail/sync_batch.h"
#include "storage/sync_store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdlib.h>
#include <string>

namespace tavrin::fuzz {
namespace {

constexpr std::string_view k_scratch_key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::filesystem::path make_scratch_folder()
{
    std::error_code ignored;
    // The error_code keeps a failed check from throwing; without /dev/shm the system temp folder
    // is used.
    std::filesystem::path const base
        = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tavrin-fuzz-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the folder it created.
    require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    return pattern;
}

// Members are destroyed last to first: the store closes before its folder
// goes.
struct Scratch {
    std::filesystem::path folder = make_scratch_folder();
    // Held in an optional so the destructor can close the store before the folder is removed.
    std::optional<storage::MailStore> store;

    Scratch()
    {
        auto opened = storage::open_store(folder / "mail.db", base::SecretString { k_scratch_key });
        require(opened.has_value(), "the scratch store opens");
        store.emplace(std::move(*opened));
    }
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;
    ~Scratch()
    {
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

void require(bool holds, char const* property)
{
    if (holds) {
        return;
    }
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

Split split_line(std::string_view text)
{
    auto const end = text.find('\n');
    if (end == std::string_view::npos) {
        // With no line feed the whole text is the head and the rest is empty.
        return { text, {} };
    }
    return { text.substr(0, end), text.substr(end + 1) };
}

storage::MailStore& scratch_store()
{
    // Built on the first call only and destroyed at normal exit, which removes the folder.
    static Scratch scratch;
    return *scratch.store;
}

mail::Header inbox_header(std::uint32_t uid)
{
    mail::Header header;
    header.account = k_account;
    header.folder = k_folder;
    header.uid_validity = mail::UidValidity { 7 };
    header.uid = mail::Uid { uid };
    return header;
}

void store_first_batch(storage::MailStore& store, std::vector<mail::Header> headers)
{
    auto const count = static_cast<std::uint32_t>(headers.size());
    // Next UID is count + 1 and the message count is count: three headers give next UID 4 and
    // count 3.
    mail::MailboxStatus const mailbox { mail::UidValidity { 7 }, mail::Uid { count + 1 }, count };
    auto const window = mail::plan_sync_window(mailbox, {}, 100);
    require(window.has_value(), "the seed window plans");
    mail::SyncBatch const batch { std::move(headers), {}, *window, mailbox };
    require(storage::apply_sync_batch(store, k_account, k_folder, batch).has_value(), "the seed headers store");
}

} // namespace tavrin::fuzz
