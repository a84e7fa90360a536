#pragma once
// A core ready for commands without the credential store: a fresh database
// in a temporary folder opened with a fixed key, AppState registered, and a
// runtime for asynchronous commands. `call` dispatches like the host does
// and waits for the answer.

#include "core/app_state.h"
#include "core/dispatcher.h"
#include "support/recording_answer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::core::testing {

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Dispatches one call; a name the dispatcher does not handle is
    // rejected as the host would. Waits for the answer.
    Answer call(std::string const& name, std::string const& arguments = "{}");
    // Dispatches without waiting; the box receives the answer.
    std::shared_ptr<AnswerBox> start_call(std::string const& name, std::string const& arguments = "{}");

    void set_account(std::optional<mail::AccountConfig> account);
    // Stores `count` INBOX messages of `account_id` (UIDs 1..count, validity
    // 7) as one sync batch would, with no bodies; returns their headers.
    std::vector<mail::Header> seed_inbox(mail::AccountId const& account_id, std::uint32_t count);
    // Leaves a critical section of `guarded` by an exception, as a failing
    // command would.
    template<typename T> static void mark_failed(host::Guarded<T>& guarded)
    {
        try {
            auto lock = guarded.lock();
            throw std::runtime_error { "failure while holding the lock" };
        } catch (std::runtime_error const&) {
        }
        ASSERT_TRUE(guarded.failed());
    }

    std::filesystem::path m_folder;
    host::StateRegistry m_states;
    std::unique_ptr<host::Runtime> m_runtime;
    std::shared_ptr<AppState> m_state;
};

// An account with every field set, for commands that need one.
mail::AccountConfig sample_account(std::string id = "acct-1");

} // namespace tavrin::core::testing
