/*
 * Checks load_conversation, which starts from one header and gathers the messages linked to it
 * through shared message and reference identifiers. Each test fills the store through the
 * fixture's sync_headers. walk then loads the conversation, checks its truncated flag and reduces
 * it to member UIDs in order. The cases pin the order: the requested message first, then
 * breadth-first by identifier, with higher UIDs first within one. They also pin the caps of 200
 * members and 500 examined identifiers, the skipping of an identifier that two messages claim,
 * folder and validity as part of a member's key, and the failure of the whole load on one
 * unreadable row.
 */
#include "mail_fixture.h"
#include "storage/conversation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::make_header;

std::string id(std::string const& name)
{
    // Wraps a name as a message identifier, so id("a") gives "<a@x>"; reference lists below are
    // built by joining such values.
    return "<" + name + "@x>";
}

class Conversations : public testing::MailStoreTest {
protected:
    // Builds an INBOX header; the default validity 7 matches the fixture's default, so only calls
    // passing another value leave the current validity.
    mail::Header message(
        std::uint32_t uid, std::string const& own, std::string const& references, std::uint32_t validity = 7)
    {
        return make_header({ .uid = uid, .message_id = own, .references = references, .validity = validity });
    }

    // Records a failure if loading fails or the truncated flag differs, and returns the member
    // UIDs in order, or an empty list after a failed load so the caller's comparison fails too.
    std::vector<std::uint32_t> walk(mail::Header const& from, bool expect_truncated)
    {
        auto conversation = load_conversation(store(), from);
        // gtest evaluates the streamed message only when the check fails, so error() is read only
        // for a failed load.
        EXPECT_TRUE(conversation.has_value()) << conversation.error().message;
        if (!conversation) {
            return {};
        }
        EXPECT_EQ(conversation->truncated, expect_truncated);
        std::vector<std::uint32_t> uids;
        for (mail::Header const& header : conversation->messages) {
            uids.push_back(header.uid.value());
        }
        return uids;
    }
};

TEST_F(Conversations, LoneMessageIsItsOwnConversation)
{
    sync_headers({ message(1, "", ""), message(2, id("b"), "") });
    EXPECT_EQ(walk(message(1, "", ""), false), std::vector<std::uint32_t> { 1 });
    // A header carrying only the UID is enough to find the stored message.
    auto conversation = load_conversation(store(), make_header({ .uid = 2 }));
    ASSERT_TRUE(conversation.has_value());
    ASSERT_EQ(conversation->messages.size(), 1U);
    // The requested header comes back as the caller gave it.
    EXPECT_EQ(conversation->messages.front(), make_header({ .uid = 2 }));
}

TEST_F(Conversations, WalkFollowsSharedIdentifiersBreadthFirst)
{
    sync_headers({
        message(1, id("a"), ""),
        message(2, id("b"), id("a")),
        message(3, id("c"), id("b")),
        message(4, id("d"), id("a")),
        message(5, id("e"), id("unrelated")),
    });
    // From 1, identifier <a@x> yields 4 and 2, higher UID first; <b@x>, reached through 2, then
    // adds 3, while 5 shares nothing and stays out.
    EXPECT_EQ(walk(message(1, id("a"), ""), false), (std::vector<std::uint32_t> { 1, 4, 2, 3 }));
    EXPECT_EQ(walk(message(3, id("c"), id("b")), false).size(), 4U);
}

TEST_F(Conversations, UnreadableMemberRowEndsTheWalk)
{
    // Each message's row comes back once per identifier it carries; the
    // walk must still refuse an unreadable one, the requested message's own
    // row included.
    struct Case {
        char const* name;
        std::uint32_t unreadable;
    };
    for (Case const c : { Case { "another member", 3 }, Case { "the requested message", 1 } }) {
        SCOPED_TRACE(c.name);
        sync_headers({ message(1, id("a"), ""), message(2, id("b"), id("a")), message(3, id("c"), id("a") + id("b")) });
        raw().exec("UPDATE messages SET subject=CAST(x'ff' AS TEXT) WHERE uid=" + std::to_string(c.unreadable));
        auto conversation = load_conversation(store(), message(1, id("a"), ""));
        ASSERT_FALSE(conversation.has_value());
        EXPECT_EQ(conversation.error().kind, StorageErrorKind::Database);
    }
}

TEST_F(Conversations, SameUidInAnotherFolderIsAnotherMember)
{
    sync_headers({ message(5, id("a"), "") });
    // The reply goes into Archive under the same UID 5; syncing Archive leaves the INBOX row in
    // place.
    sync_headers({ make_header({ .uid = 5, .message_id = id("reply"), .references = id("a"), .folder = "Archive" }) });
    auto conversation = load_conversation(store(), message(5, "", ""));
    ASSERT_TRUE(conversation.has_value());
    ASSERT_EQ(conversation->messages.size(), 2U);
    EXPECT_EQ(conversation->messages[0].folder, mail::FolderName { "INBOX" });
    EXPECT_EQ(conversation->messages[1].folder, mail::FolderName { "Archive" });
    EXPECT_FALSE(conversation->truncated);
}

TEST_F(Conversations, IdentifierClaimedByTwoMessagesIsNotFollowed)
{
    sync_headers({
        message(1, id("dup"), ""),
        message(2, id("dup"), ""),
        message(3, id("c"), id("dup")),
    });
    // Messages 1 and 2 both claim <dup@x> as their own, so 3's reference to it links nothing, and
    // the two owners are not linked to each other either.
    EXPECT_EQ(walk(message(3, "", ""), false), std::vector<std::uint32_t> { 3 });
    EXPECT_EQ(walk(message(1, "", ""), false), std::vector<std::uint32_t> { 1 });
}

TEST_F(Conversations, IdentifierWithTwoHundredFiftyMembersGivesTwoHundred)
{
    std::vector<mail::Header> headers;
    for (std::uint32_t uid = 1; uid <= 250; ++uid) {
        headers.push_back(message(uid, id("m" + std::to_string(uid)), id("root")));
    }
    sync_headers(headers);

    auto const uids = walk(headers.front(), true);
    ASSERT_EQ(uids.size(), 200U);
    EXPECT_EQ(uids.front(), 1U);
    for (std::size_t i = 1; i < uids.size(); ++i) {
        // After the requested message, members follow in falling UID order: position 1 is 250 and
        // position 199 is 52, so UIDs 2..51 are cut off.
        EXPECT_EQ(uids[i], 251 - i) << i;
    }
}

TEST_F(Conversations, EachBoundReportsTruncationOnItsOwn)
{
    // Messages 2..count each reference one of two identifiers (the first
    // `first_group` of them <a@x>, the rest <b@x>); message 1 references
    // both.
    struct Case {
        char const* name;
        std::uint32_t count;
        std::uint32_t first_group;
        std::uint32_t requested;
        std::size_t size;
        bool truncated;
    };
    // Member counts include message 1. With 200 and 199, <a@x> has exactly 200 members; with 201
    // and 200 it has 201, cut to 200. With 251 and 150, <a@x> has 151 and <b@x> 101, 251 messages
    // in all; with 200 and 150, they have 151 and 50, which is 200 once message 1 is counted only
    // once.
    for (Case const& c : std::vector<Case> {
             { "two hundred members fit exactly", 200, 199, 200, 200, false },
             { "an identifier with 201 members", 201, 200, 201, 200, true },
             { "two identifiers that together exceed 200", 251, 150, 1, 200, true },
             { "two identifiers that together fit", 200, 150, 1, 200, false },
         }) {
        SCOPED_TRACE(c.name);
        // The fixture's store lives across the loop, so each case empties the tables sync fills
        // before building its own messages.
        raw().exec("DELETE FROM messages; DELETE FROM sync_state; DELETE FROM cursors");
        std::vector<mail::Header> headers { message(1, id("m1"), id("a") + " " + id("b")) };
        for (std::uint32_t uid = 2; uid <= c.count; ++uid) {
            headers.push_back(message(uid, id("m" + std::to_string(uid)), id(uid <= c.first_group + 1 ? "a" : "b")));
        }
        sync_headers(headers);
        auto const uids = walk(headers[c.requested - 1], c.truncated);
        EXPECT_EQ(uids.size(), c.size);
        ASSERT_FALSE(uids.empty());
        EXPECT_EQ(uids.front(), c.requested);
    }
}

TEST_F(Conversations, OlderValidityIsNeitherFoundNorAMember)
{
    sync_headers({ message(1, id("a6"), id("root"), 6), message(2, id("b6"), id("root"), 6) });
    // Messages 1 and 2 stay stored under validity 6 and still reference <root@x>.
    sync_headers({ message(5, id("a7"), id("root"), 7) });
    auto old = load_conversation(store(), message(1, "", "", 6));
    ASSERT_FALSE(old.has_value());
    EXPECT_EQ(old.error().kind, StorageErrorKind::NoRow);
    auto missing = load_conversation(store(), message(9, "", ""));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, StorageErrorKind::NoRow);
    // Message 5 shares <root@x> with the old rows yet stands alone, so only current-validity rows
    // become members.
    EXPECT_EQ(walk(message(5, "", ""), false), std::vector<std::uint32_t> { 5 });
}

TEST_F(Conversations, WalkStopsExaminingAfterFiveHundredIdentifiers)
{
    // Each message links 101 identifiers: its own, one shared, and 99 of its
    // own references. The walk examines 101 for the first message and 100
    // more for each further one.
    struct Case {
        std::uint32_t messages;
        bool truncated;
    };
    // Four messages examine 101 + 3 × 100 = 401 identifiers; five reach 501, past the limit of
    // 500.
    for (Case const c : { Case { 4, false }, Case { 5, true }, Case { 6, true } }) {
        SCOPED_TRACE(c.messages);
        std::vector<mail::Header> headers;
        for (std::uint32_t uid = 1; uid <= c.messages; ++uid) {
            std::string references = id("shared");
            for (int j = 0; j < 99; ++j) {
                references += " " + id("r" + std::to_string(uid) + "." + std::to_string(j));
            }
            headers.push_back(message(uid, id("own" + std::to_string(uid)), references));
        }
        sync_headers(headers);
        auto const uids = walk(headers.front(), c.truncated);
        // Every message was queued through the shared identifier.
        EXPECT_EQ(uids.size(), c.messages);
    }
}

} // namespace
} // namespace tavrin::storage
