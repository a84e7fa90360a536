#include "provider/imap_session.h"

#include "mail_server_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

using testing::dovecot_account;
using testing::fresh_user;
using testing::password_of;
using testing::required_env;

TEST(ImapSession, LogsInAndListsFolders)
{
    std::string user = fresh_user("list");
    testing::mailseed({"bulk", user, "1", "--folder", "Archive"});
    testing::mailseed({"bulk", user, "1"});
    auto session = connect_imap(dovecot_account(user), password_of(user));
    ASSERT_TRUE(session.has_value()) << static_cast<int>(session.error());
    auto folders = list_folders(*session);
    ASSERT_TRUE(folders.has_value());
    EXPECT_THAT(*folders, ::testing::UnorderedElementsAre("Archive", "INBOX"));
}

} // namespace
} // namespace tavrin::provider
