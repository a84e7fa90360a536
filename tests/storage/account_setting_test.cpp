// The stored account: the exact text written, and which stored texts read
// back (start-up fails on any that do not, so both directions matter).
#include "storage/account_setting.h"
#include "storage/store.h"
#include "storage/store_test_support.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tavrin::storage {
namespace {

using mail::AccountConfig;
using testing::RawDb;

// The field values appear in the order the JSON text lists them. Every read case that loads is
// judged by equality with this account.
AccountConfig sample_account()
{
    return AccountConfig { mail::AccountId { "acc-1" }, "ann@example.org", "imap.example.org", 993, "smtp.example.org",
        587, "ann" };
}

// The exact compact text the writer must give for sample_account, and the text the reader must map
// back to it.
constexpr char const* k_sample_text
    = R"({"id":"acc-1","email":"ann@example.org","imap_host":"imap.example.org",)"
      R"("imap_port":993,"smtp_host":"smtp.example.org","smtp_port":587,"username":"ann"})";

// nested_arrays(2) gives "[[]]": depth opening brackets, then as many closing ones.
std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// Puts the member just after the opening brace. With value "x" the text starts {"extra":"x","id":,
// so "extra" sits at offsets 2 to 6, which later cases overwrite with replace(2, 5, ...).
std::string with_extra_member(std::string const& value)
{
    std::string text = k_sample_text;
    text.insert(1, "\"extra\":" + value + ",");
    return text;
}

struct ReadCase {
    char const* name;
    std::string text;
    bool loads;
};

TEST(AccountSettingReader, AcceptsTheWiderFormsAndRefusesTheRest)
{
    std::string const array_of_seven
        = R"(["acc-1","ann@example.org","imap.example.org",993,"smtp.example.org",587,"ann"])";
    // Cases rewrite the sample text. replace(2, 2, ...) swaps the name id for an escape that
    // decodes to it, and replace(2, 5, ...) renames the extra member. find("993") picks the IMAP
    // port, and find("\"ann\"}") the username rather than the ann in the email. Names match
    // case-sensitively, so ID is skipped as unknown, while a second email is a duplicate. The
    // outer object is one level, so 127 nested arrays make 128 levels and load, while 128 make 129
    // and do not.
    ReadCase const cases[] = {
        { "the written form", k_sample_text, true },
        { "members in another order with white space",
            " \t\r\n{ \"username\" : \"ann\" ,\"smtp_port\":587,\"smtp_host\":\"smtp.example.org\",\n"
            "\"imap_port\" :993, \"imap_host\":\"imap.example.org\",\"email\":\"ann@example.org\",\"id\":\"acc-1\"}",
            true },
        { "extra member holding an object", with_extra_member(R"({"a":[1,{"b":null}],"c":true})"), true },
        { "extra member named like a field in another case", with_extra_member("\"x\"").replace(2, 5, "ID"), true },
        { "member name written with an escape", std::string { k_sample_text }.replace(2, 2, "\\u0069d"), true },
        { "array of seven in field order", array_of_seven, true },
        { "followed by a line feed", std::string { k_sample_text } + "\n", true },
        { "nesting of 128 levels inside a skipped member", with_extra_member(nested_arrays(127)), true },
        { "nesting of 129 levels inside a skipped member", with_extra_member(nested_arrays(128)), false },
        { "without username",
            R"({"id":"acc-1","email":"e","imap_host":"i","imap_port":1,"smtp_host":"s","smtp_port":2})", false },
        { "email twice", with_extra_member(R"("x")").replace(2, 5, "email"), false },
        { "array of six", R"(["acc-1","e","i",993,"s",587])", false },
        { "array of eight", R"(["acc-1","e","i",993,"s",587,"u","v"])", false },
        { "followed by a second object", std::string { k_sample_text } + "{}", false },
        { "followed by garbage", std::string { k_sample_text } + " x", false },
        { "preceded by a byte-order mark", "\xEF\xBB\xBF" + std::string { k_sample_text }, false },
        { "a string as the whole value", R"("acc-1")", false },
        { "a number as the whole value", "7", false },
        { "null as the whole value", "null", false },
        { "empty text", "", false },
        { "port 65536", std::string { k_sample_text }.replace(std::string { k_sample_text }.find("993"), 3, "65536"),
            false },
        { "port -1", std::string { k_sample_text }.replace(std::string { k_sample_text }.find("993"), 3, "-1"), false },
        { "port with a fraction",
            std::string { k_sample_text }.replace(std::string { k_sample_text }.find("993"), 3, "993.0"), false },
        { "port with an exponent",
            std::string { k_sample_text }.replace(std::string { k_sample_text }.find("993"), 3, "1e3"), false },
        { "port as a string",
            std::string { k_sample_text }.replace(std::string { k_sample_text }.find("993"), 3, "\"993\""), false },
        { "null for a text",
            std::string { k_sample_text }.replace(std::string { k_sample_text }.find("\"ann\"}"), 5, "null"), false },
        { "number for a text",
            std::string { k_sample_text }.replace(std::string { k_sample_text }.find("\"ann\"}"), 5, "1"), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const account = read_account_setting(c.text);
        EXPECT_EQ(account.has_value(), c.loads) << c.text;
        // Accepted texts must also give the sample account field for field; refused ones are only
        // checked for having no value.
        if (c.loads && account) {
            EXPECT_EQ(*account, sample_account());
        }
    }
}

TEST(AccountSettingWriter, WritesTheCompactFormWithItsEscapes)
{
    EXPECT_EQ(write_account_setting(sample_account()), k_sample_text);

    AccountConfig tricky { mail::AccountId { "q\"b\\t\tc\x01" }, "\u00e9l\u00e8ve@\u00e9cole.fr", "h\b\f\n\r", 0,
        "s\x1f/", 65535, "\x7f" };
    EXPECT_EQ(write_account_setting(tricky),
        R"({"id":"q\"b\\t\tc\u0001","email":"élève@école.fr","imap_host":"h\b\f\n\r","imap_port":0,)"
        "\"smtp_host\":\"s\\u001f/\",\"smtp_port\":65535,\"username\":\"\x7f\"}");
    // Whatever the writer gives, the reader takes back unchanged.
    EXPECT_EQ(read_account_setting(*write_account_setting(tricky)), tricky);

    // A byte that is not valid UTF-8 cannot be written faithfully, so the writer gives no text.
    tricky.username = "bad\xff";
    EXPECT_EQ(write_account_setting(tricky), std::nullopt);
}

class AccountSetting : public testing::StoreFixture { };

TEST_F(AccountSetting, NewStoreHasNoAccount)
{
    auto const loaded = load_account(store());
    // load_account succeeds with an empty optional when nothing is stored; only a failure gives an
    // error.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, std::nullopt);
}

TEST_F(AccountSetting, SavingReplacesTheOneStoredAccount)
{
    ASSERT_TRUE(save_account(store(), sample_account()));
    AccountConfig second = sample_account();
    second.id = mail::AccountId { "acc-2" };
    second.imap_port = 0;
    second.smtp_port = 65535;
    // Ports 0 and 65535 survive the store, while the reader refuses 65536 and -1.
    ASSERT_TRUE(save_account(store(), second));

    auto const loaded = load_account(store());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, second);
    RawDb raw { file() };
    // The settings table keeps a single row keyed account however often an account is saved.
    EXPECT_EQ(raw.rows("SELECT key FROM settings"), (std::vector<std::vector<std::string>> { { "account" } }));
}

TEST_F(AccountSetting, AccountThatCannotBeWrittenFaithfullyIsRefusedAndTheOldOneKept)
{
    ASSERT_TRUE(save_account(store(), sample_account()));
    AccountConfig bad = sample_account();
    // A lone lead byte makes the email invalid UTF-8, so saving is Refused and the first account
    // still loads.
    bad.email = "ann\xc3@example.org";
    auto const saved = save_account(store(), bad);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StorageErrorKind::Refused);
    EXPECT_EQ(load_account(store()).value(), sample_account());
}

TEST_F(AccountSetting, UnreadableStoredValuesFail)
{
    struct Case {
        char const* name;
        char const* value_sql;
        StorageErrorKind kind;
    };
    // Text the reader refuses comes back as Refused, while a blob where text is expected fails as
    // a Database error. INSERT OR REPLACE overwrites the one row, so each case sees only its own
    // value.
    Case const cases[] = {
        { "text of another form", "'{\"id\":\"x\"}'", StorageErrorKind::Refused },
        { "a blob, not text", "x'7b7d'", StorageErrorKind::Database },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store().execute_batch(
            std::string("INSERT OR REPLACE INTO settings VALUES('account',") + c.value_sql + ")"));
        auto const loaded = load_account(store());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, c.kind);
    }
}

} // namespace
} // namespace tavrin::storage
