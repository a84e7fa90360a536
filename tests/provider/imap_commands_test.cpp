#include "provider/imap_commands.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::provider {
namespace {

// Folder names come from the server or the store and may hold anything; a
// name that a quoted string cannot carry must never reach the wire.
TEST(ImapCommand, SelectQuotesTheFolderNameAndRefusesLineBreaks)
{
    struct Row {
        std::string_view folder;
        std::optional<std::string> line;
    };
    Row const rows[] = {
        { "INBOX", R"(SELECT "INBOX")" },
        { "Sent Items", R"(SELECT "Sent Items")" },
        { R"(say "hi")", R"(SELECT "say \"hi\"")" },
        { R"(a\b)", R"(SELECT "a\\b")" },
        { "", R"(SELECT "")" },
        { "Inbox\r\nA2 DELETE INBOX", std::nullopt },
        { "line\nfeed", std::nullopt },
        { "carriage\rreturn", std::nullopt },
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(imap_command::select(mail::FolderName { std::string { row.folder } }), row.line);
    }
}

TEST(ImapCommand, LoginQuotesBothTextsAndRefusesLineBreaksInEither)
{
    auto const line = imap_command::login(R"(me "x")", base::SecretString { R"(pa"ss\word)" });
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->view(), R"(LOGIN "me \"x\"" "pa\"ss\\word")");
    EXPECT_FALSE(imap_command::login("me\r\n", base::SecretString { "secret" }).has_value());
    EXPECT_FALSE(imap_command::login("me", base::SecretString { "sec\nret" }).has_value());
}

} // namespace
} // namespace tavrin::provider
