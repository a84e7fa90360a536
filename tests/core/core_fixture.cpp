/*
 * Gives each test a core built from nothing: SetUp opens a store in a new temporary folder with a
 * fixed key, loads its account, registers an AppState holding both and starts a runtime, and
 * TearDown deletes the folder again. start_call and call send a command through dispatch_command
 * as the host does. set_account and seed_inbox change the state through its guarded members.
 */
#include "core_fixture.h"

#include "keyring_fixture.h"
#include "mail/sync_batch.h"
#include "mail/sync_planner.h"
#include "storage/account_setting.h"
#include "storage/store.h"
#include "storage/sync_store.h"

namespace tavrin::core::testing {

namespace {
constexpr std::string_view k_fixture_key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
}

void CoreFixture::SetUp()
{
    m_folder = std::filesystem::temp_directory_path() / unique_user("tavrin-core");
    std::filesystem::create_directories(m_folder);
    auto store = storage::open_store(m_folder / "mail.db", base::SecretString { k_fixture_key });
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto account = storage::load_account(*store);
    ASSERT_TRUE(account.has_value());
    m_state = std::make_shared<AppState>(std::move(*store), std::move(*account));
    // The state must be registered, otherwise dispatch_command answers every command with a
    // rejection naming `state`.
    ASSERT_TRUE(m_states.manage(m_state));
    m_runtime = std::make_unique<host::Runtime>(2, 4);
}

void CoreFixture::TearDown()
{
    m_runtime.reset(); // no task outlives the state it uses
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::shared_ptr<AnswerBox> CoreFixture::start_call(std::string const& name, std::string const& arguments)
{
    auto [call, box] = make_call(name, arguments);
    // On false the dispatcher did not handle the name, so the call must still be open, and it gets
    // the host's rejection text.
    if (!dispatch_command(call, m_states, *m_runtime)) {
        EXPECT_FALSE(call.answered()) << "an unhandled call must be left untouched";
        call.reject("Command " + name + " not found");
    }
    return box;
}

Answer CoreFixture::call(std::string const& name, std::string const& arguments)
{
    // Without an answer the expectation fails and a default Answer is returned, so the test can go
    // on.
    auto answer = start_call(name, arguments)->wait();
    EXPECT_TRUE(answer.has_value()) << name << " was not answered";
    return answer.value_or(Answer {});
}

void CoreFixture::set_account(std::optional<mail::AccountConfig> account)
{
    auto lock = m_state->account.lock();
    ASSERT_TRUE(lock.has_value());
    **lock = std::move(account);
}

std::vector<mail::Header> CoreFixture::seed_inbox(mail::AccountId const& account_id, std::uint32_t count)
{
    // The mailbox has validity 7, UID count + 1 and count messages: for count 3 the UID field is
    // 4, one past the seeded UIDs 1 to 3.
    mail::MailboxStatus const mailbox { mail::UidValidity { 7 }, mail::Uid { count + 1 }, count };
    auto const window = mail::plan_sync_window(mailbox, {}, 100);
    EXPECT_TRUE(window.has_value());
    if (!window) {
        return {};
    }
    mail::SyncBatch batch { {}, {}, *window, mailbox };
    for (std::uint32_t uid = 1; uid <= count; ++uid) {
        mail::Header header;
        header.account = account_id;
        header.folder = mail::FolderName { "INBOX" };
        header.uid_validity = mail::UidValidity { 7 };
        header.uid = mail::Uid { uid };
        header.subject = "message " + std::to_string(uid);
        batch.headers.push_back(std::move(header));
    }
    auto store = m_state->store.lock();
    EXPECT_TRUE(store.has_value());
    // A missing lock or a refused batch fails the test and returns no headers.
    if (!store || !storage::apply_sync_batch(**store, account_id, mail::FolderName { "INBOX" }, batch)) {
        ADD_FAILURE() << "the store refused the seeded batch";
        return {};
    }
    return batch.headers;
}

mail::AccountConfig sample_account(std::string id)
{
    return { mail::AccountId { std::move(id) }, "me@example.test", "127.0.0.1", 993, "127.0.0.1", 587, "me" };
}

} // namespace tavrin::core::testing
