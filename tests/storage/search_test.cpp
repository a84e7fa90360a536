/*
 * Checks search_headers end to end against a store whose setup syncs ten headers with UIDs 1 to
 * 10, one per subject in k_subjects. found runs a search and reduces the result to the set of
 * matching UIDs. The tests cover all-terms matching, folding accents and case, operator characters
 * matched as text, blank queries falling back to the newest page, refusal of oversized queries,
 * limit clamping, and searching stored bodies, including bodies that hold NUL.
 */
#include "mail_fixture.h"
#include "storage/messages.h"
#include "storage/search_terms.h"
#include "storage/sync_store.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::k_account;
using testing::make_header;

class Search : public testing::MailStoreTest {
protected:
    // The base SetUp runs first, because syncing needs the store it opens.
    void SetUp() override
    {
        MailStoreTest::SetUp();
        std::vector<mail::Header> headers;
        for (std::size_t i = 0; i < k_subjects.size(); ++i) {
            headers.push_back(make_header({ .uid = static_cast<std::uint32_t>(i + 1), .subject = k_subjects[i] }));
        }
        sync_headers(headers);
    }

    // A failed search records a test failure and then yields an empty set through value_or, so the
    // comparison that follows also fails instead of crashing.
    std::set<std::uint32_t> found(std::string const& query, std::uint32_t limit = 100)
    {
        auto result = search_headers(store(), k_account, query, limit);
        EXPECT_TRUE(result.has_value()) << query << ": " << result.error().message;
        std::set<std::uint32_t> uids;
        for (mail::Header const& header : result.value_or(std::vector<mail::Header> {})) {
            uids.insert(header.uid.value());
        }
        return uids;
    }

    // UID = position + 1.
    std::vector<std::string> const k_subjects {
        "budget review", // 1
        "budget q3", // 2
        "q3 planning", // 3
        "say \"hi\" there", // 4
        "well-known issue", // 5
        "star* power", // 6
        "key:value pair", // 7
        "(draft) notes", // 8
        "this OR that", // 9
        "NOT NEAR AND words", // 10
    };
};

TEST_F(Search, EveryTermMustMatch)
{
    EXPECT_EQ(found("budget"), (std::set<std::uint32_t> { 1, 2 }));
    EXPECT_EQ(found("budget q3"), (std::set<std::uint32_t> { 2 }));
    // U+3000 separates terms like a blank, so this is the same search as "budget q3".
    EXPECT_EQ(found("q3\u3000budget"), (std::set<std::uint32_t> { 2 }));
    EXPECT_EQ(found("budget nothing"), (std::set<std::uint32_t> {}));
    // Repeats in other ASCII case are searched once, so the result stays { 2 }.
    EXPECT_EQ(found("budget BUDGET q3 Budget"), (std::set<std::uint32_t> { 2 }));
}

// Terms the engine reads as the same words are searched once, and find
// exactly what each of them finds; terms it reads as other words still
// must all match.
TEST_F(Search, TermsReadAsTheSameWordsFindWhatEachFinds)
{
    std::vector<mail::Header> headers;
    // Added in their own "Words" folder with UIDs 21 to 26, apart from the ten setup subjects.
    for (auto const& [uid, subject] : std::vector<std::pair<std::uint32_t, std::string>> {
             { 21, "Caf\u00e9 opens" },
             { 22, "cafe closes" },
             { 23, "e-mail policy" },
             { 24, "email policy" },
             { 25, "Stra\u00dfe" },
             { 26, "strasse" },
         }) {
        headers.push_back(make_header({ .uid = uid, .subject = subject, .folder = "Words" }));
    }
    sync_headers(headers);
    struct Case {
        std::string query;
        std::set<std::uint32_t> uids;
    };
    // "café" finds both Café and cafe, because accents and case are folded. "opens CAFÉ cafë"
    // narrows to 21 because "opens" must match too. "e-mail email" and "Straße strasse" find
    // nothing, because the engine reads each pair as different words and no subject holds both.
    for (Case const& c : std::vector<Case> {
             { "caf\u00e9", { 21, 22 } },
             { "caf\u00e9 CAFE Caf\u00e8 cafe", { 21, 22 } },
             { "opens CAF\u00c9 caf\u00eb", { 21 } },
             { "E.MAIL e-mail policy e_mail", { 23 } },
             { "e-mail email", {} },
             { "Stra\u00dfe strasse", {} },
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(c.query), c.uids);
    }
}

TEST_F(Search, OperatorCharactersAreMatchedAsText)
{
    struct Case {
        std::string query;
        std::set<std::uint32_t> uids;
    };
    for (Case const& c : std::vector<Case> {
             { "say\"hi\"", { 4 } }, // one quoted term: the phrase "say hi"
             { "say\"there", {} }, // not adjacent in the subject
             { "\"hi\"", { 4 } },
             { "well-known", { 5 } },
             { "-known", { 5 } },
             { "star*", { 6 } },
             { "key:value", { 7 } },
             { "(draft)", { 8 } },
             { "OR", { 9 } },
             { "NOT", { 10 } },
             { "NEAR", { 10 } },
             { "AND", { 10 } },
             { "that OR", { 9 } },
             { "\"", {} },
             { std::string("budget\0q3", 9), { 2 } },
             { std::string("say\"\0\"hi", 8), { 4 } },
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(found(c.query), c.uids);
    }
}

// Empty, blank, Unicode-space and NUL-only queries must give exactly what list_headers returns for
// the newest page, here 3 headers.
TEST_F(Search, WhiteSpaceOnlyQueryGivesTheNewestPage)
{
    for (std::string const& query :
        std::vector<std::string> { "", "   ", "\t\n", "\u00a0\u2003", std::string("\0 \0", 3) }) {
        SCOPED_TRACE(query);
        auto searched = search_headers(store(), k_account, query, 3);
        auto listed = list_headers(store(), k_account, k_newest_page, 3);
        ASSERT_TRUE(searched.has_value());
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*searched, *listed);
        EXPECT_EQ(searched->size(), 3U);
    }
}

// Refused unread: a query of millions of terms would otherwise hold the
// engine for minutes.
TEST_F(Search, QueryPastItsBoundsIsRefusedBeforeTheEngine)
{
    // Exactly k_max_search_terms copies of "budget" are still searched. One extra term, one extra
    // character, or 100 MB of one-letter terms must each be refused with Refused.
    std::string within;
    for (std::size_t term = 0; term < k_max_search_terms; ++term) {
        within += "budget ";
    }
    EXPECT_EQ(found(within), (std::set<std::uint32_t> { 1, 2 }));
    // 100 MB of one-letter terms.
    std::string many_terms(100'000'000, ' ');
    // A 'b' at every even position gives "b b b ...", 50 million one-letter terms.
    for (std::size_t at = 0; at < many_terms.size(); at += 2) {
        many_terms[at] = 'b';
    }
    for (std::string const& query : { within + "q3", std::string(k_max_search_characters + 1, 'q'), many_terms }) {
        auto const result = search_headers(store(), k_account, query, 100);
        ASSERT_FALSE(result.has_value()) << query.size();
        EXPECT_EQ(result.error().kind, StorageErrorKind::Refused) << query.size();
    }
}

TEST_F(Search, LimitIsClamped)
{
    // "budget" matches UIDs 1 and 2, yet limit 0 returns one header, so the limit is raised to at
    // least 1.
    EXPECT_EQ(found("budget", 0).size(), 1U);
    std::vector<mail::Header> many;
    for (std::uint32_t uid = 100; uid < 250; ++uid) {
        many.push_back(make_header({ .uid = uid, .subject = "common", .folder = "Bulk" }));
    }
    sync_headers(many);
    // 150 headers match "common", but a limit of 1000 returns 100, so the limit is capped at 100.
    EXPECT_EQ(found("common", 1000).size(), 100U);
}

TEST_F(Search, BodiesAreSearchedAndDroppedBodiesAreNot)
{
    mail::Header const message = make_header({ .uid = 3 });
    ASSERT_TRUE(store_body(store(), message, "the zebra crossing").has_value());
    // UID 3's subject is "q3 planning", so this query matches only when body and subject are
    // searched together.
    EXPECT_EQ(found("zebra planning"), (std::set<std::uint32_t> { 3 }));
    // Clearing the body column removes its words from the search.
    raw().exec("UPDATE messages SET body=NULL WHERE uid=3");
    EXPECT_EQ(found("zebra"), (std::set<std::uint32_t> {}));
}

// A body decoded from a server may hold NUL (UTF-16 text, an 8-bit part):
// it is stored whole and the words on both sides of it are found.
TEST_F(Search, BodyHoldingNulIsStoredAndSearched)
{
    mail::Header const message = make_header({ .uid = 3 });
    // 14 bytes with a NUL in the middle; both the search and load_body must see all of them.
    std::string const body("zebra\0crossing", 14);
    ASSERT_TRUE(store_body(store(), message, body).has_value());
    EXPECT_EQ(found("zebra"), (std::set<std::uint32_t> { 3 }));
    EXPECT_EQ(found("crossing"), (std::set<std::uint32_t> { 3 }));
    auto const loaded = load_body(store(), message);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, body);
}

} // namespace
} // namespace tavrin::storage
