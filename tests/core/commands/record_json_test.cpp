/*
 * Checks the JSON readers and writers of AccountConfig, Header and Outgoing: each reader takes a
 * parsed value and returns the record or an exact error text, each writer returns compact JSON
 * text. Reader tables go through expect_reads, which parses each input, runs the reader and
 * compares the record or the message. The cases pin the readers' rules: an object or an array in
 * field order is read, unknown keys are skipped, keys match case-sensitively, repeated keys are
 * refused, and when several members fail, the first key in byte order decides the text. Writers
 * emit fields in declaration order, never write a password, and their output reads back as the
 * same record.
 */
#include "base/json_value.h"
#include "core/commands/record_json.h"
#include "host/arguments.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tavrin::core {
namespace {

using base::parse_json;
using mail::AccountConfig;
using mail::AccountId;
using mail::FolderName;
using mail::Header;
using mail::Outgoing;
using mail::Uid;
using mail::UidValidity;

// One reader case: input text, then the record it yields or the exact message.
template<typename Record> struct ReadCase {
    // Labels each row in failure messages.
    char const* name;
    // Input text, parsed with base::parse_json before the reader sees it.
    std::string json;
    // The record a successful read must equal, or the exact error text a failed read must give.
    std::variant<Record, std::string> expected;
};

// Runs each row through the reader; an input text that does not parse stops the test, as the row
// is then broken rather than the reader.
template<typename Record, typename Reader> void expect_reads(std::vector<ReadCase<Record>> const& cases, Reader read)
{
    for (auto const& row : cases) {
        auto const parsed = base::parse_json(row.json);
        ASSERT_TRUE(parsed.has_value()) << row.name << ": " << parsed.error();
        auto const result = read(*parsed);
        if (auto const* record = std::get_if<Record>(&row.expected)) {
            // ASSERT before *result, so a failed read never dereferences the missing value.
            ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error();
            EXPECT_EQ(*result, *record) << row.name;
        } else {
            // ASSERT before error(), so a read that unexpectedly succeeds never reads a missing
            // error.
            ASSERT_FALSE(result.has_value()) << row.name;
            EXPECT_EQ(result.error(), std::get<std::string>(row.expected)) << row.name;
        }
    }
}

// Reference account with fields in the order id, email, IMAP host, IMAP port, SMTP host, SMTP
// port, username, the same order as the seven-element array form.
AccountConfig const k_account { AccountId { "acct-1" }, "me@example.org", "imap.example.org", 993, "smtp.example.org",
    587, "me" };

// Writes k_account's seven members as an object; the given text goes after the last member, before
// the closing brace, so it must start with a comma. For example `,"password":"hunter2"` yields the
// full object plus that member.
std::string account_object(std::string_view replace_members = {})
{
    std::string json = R"({"id":"acct-1","email":"me@example.org","imap_host":"imap.example.org","imap_port":993,)"
                       R"("smtp_host":"smtp.example.org","smtp_port":587,"username":"me")";
    json += replace_members;
    json += '}';
    return json;
}

// Object form: known keys in any order, unknown keys and the password skipped, texts kept byte for
// byte, and each refusal worded exactly.
TEST(AccountFromJson, ObjectShape)
{
    // Repeated keys are read in source order, so a later member naming an
    // already-set field is what trips the duplicate rule.
    expect_reads<AccountConfig>(
        {
            { "all fields", account_object(), k_account },
            { "any key order",
                R"({"username":"me","smtp_port":587,"smtp_host":"smtp.example.org","imap_port":993,)"
                R"("imap_host":"imap.example.org","email":"me@example.org","id":"acct-1"})",
                k_account },
            { "password key ignored", account_object(R"(,"password":"hunter2")"), k_account },
            { "unknown keys skipped whatever their value",
                account_object(R"(,"extra":{"a":[1,2.5,null]},"x":[],"y":null,"y":true,"Email":5)"), k_account },
            { "empty id and hosts accepted",
                R"({"id":"","email":"","imap_host":"","imap_port":0,"smtp_host":"","smtp_port":65535,"username":""})",
                AccountConfig { AccountId { "" }, "", "", 0, "", 65535, "" } },
            { "texts kept as written",
                R"({"id":" A\u0000","email":"x","imap_host":"H","imap_port":1,"smtp_host":"h","smtp_port":2,"username":"\u00e9"})",
                AccountConfig { AccountId { std::string(" A\0", 3) }, "x", "H", 1, "h", 2, "\xC3\xA9" } },
            { "duplicate refused before its value is read", account_object(R"(,"imap_port":993.0)"),
                "duplicate field `imap_port`" },
            { "imap_port 993.0",
                R"({"id":"a","email":"e","imap_host":"h","imap_port":993.0,"smtp_host":"s","smtp_port":1,"username":"u"})",
                "invalid type: floating point `993.0`, expected u16" },
            { "imap_port string",
                R"({"id":"a","email":"e","imap_host":"h","imap_port":"993","smtp_host":"s","smtp_port":1,"username":"u"})",
                R"(invalid type: string "993", expected u16)" },
            { "smtp_port 65536",
                R"({"id":"a","email":"e","imap_host":"h","imap_port":1,"smtp_host":"s","smtp_port":65536,"username":"u"})",
                "invalid value: integer `65536`, expected u16" },
            { "smtp_port negative",
                R"({"id":"a","email":"e","imap_host":"h","imap_port":1,"smtp_host":"s","smtp_port":-1,"username":"u"})",
                "invalid value: integer `-1`, expected u16" },
            { "port beyond 64 bits",
                R"({"id":"a","email":"e","imap_host":"h","imap_port":99999999999999999999,"smtp_host":"s","smtp_port":1,"username":"u"})",
                "invalid value: integer `99999999999999999999`, expected u16" },
            { "text field holding a map",
                R"({"id":{},"email":"e","imap_host":"h","imap_port":1,"smtp_host":"s","smtp_port":1,"username":"u"})",
                "invalid type: map, expected a string" },
            { "text field holding null",
                R"({"id":"a","email":"e","imap_host":null,"imap_port":1,"smtp_host":"s","smtp_port":1,"username":"u"})",
                "invalid type: null, expected a string" },
            { "duplicate email", account_object(R"(,"email":"other@example.org")"), "duplicate field `email`" },
            { "missing email and username", R"({"id":"a","imap_host":"h","imap_port":1,"smtp_host":"s","smtp_port":1})",
                "missing field `email`" },
            { "key match is case-sensitive",
                R"({"id":"a","EMAIL":"e","imap_host":"h","imap_port":1,"smtp_host":"s","smtp_port":1,"username":"u"})",
                "missing field `email`" },
            { "empty object", "{}", "missing field `id`" },
            // Keys go in byte order: email < id < smtp_port < username.
            { "first failing key in byte order wins", R"({"username":1,"smtp_port":"x","id":[],"email":5})",
                "invalid type: integer `5`, expected a string" },
            { "duplicate met before a later invalid key", R"({"username":1,"email":"a","email":"b"})",
                "duplicate field `email`" },
            { "invalid first occurrence met before its duplicate", R"({"email":2,"email":"b"})",
                "invalid type: integer `2`, expected a string" },
            { "invalid value before a missing field", R"({"imap_port":70000})",
                "invalid value: integer `70000`, expected u16" },
        },
        account_from_json);
}

// In the array form each element is checked before the length, so a bad element is reported even
// when the array is too short or too long; a right-length check says "with 7 elements" when short
// and "fewer elements" when long. Any other JSON value is named by its type.
TEST(AccountFromJson, ArrayShapeAndOtherValues)
{
    expect_reads<AccountConfig>(
        {
            { "seven elements", R"(["acct-1","me@example.org","imap.example.org",993,"smtp.example.org",587,"me"])",
                k_account },
            { "six elements", R"(["acct-1","me@example.org","imap.example.org",993,"smtp.example.org",587])",
                "invalid length 6, expected struct AccountConfig with 7 elements" },
            { "empty array", "[]", "invalid length 0, expected struct AccountConfig with 7 elements" },
            { "eight elements",
                R"(["acct-1","me@example.org","imap.example.org",993,"smtp.example.org",587,"me",null])",
                "invalid length 8, expected fewer elements in array" },
            { "unfit element before the length check", R"(["a","b","c","993"])",
                R"(invalid type: string "993", expected u16)" },
            { "unfit element in an overlong array", R"(["a","b","c",1,"s",65536,"u","x"])",
                "invalid value: integer `65536`, expected u16" },
            { "string", R"("acct-1")", R"(invalid type: string "acct-1", expected struct AccountConfig)" },
            { "integer", "7", "invalid type: integer `7`, expected struct AccountConfig" },
            { "floating point", "7.5", "invalid type: floating point `7.5`, expected struct AccountConfig" },
            { "boolean", "false", "invalid type: boolean `false`, expected struct AccountConfig" },
            { "null", "null", "invalid type: null, expected struct AccountConfig" },
        },
        account_from_json);
}

// Reference header with eleven fields in the order account, folder, uid_validity, uid, subject,
// from, date, message_id, references, unread, size, the same order as the array form.
Header const k_header { AccountId { "acct-1" }, FolderName { "INBOX" }, UidValidity { 7 }, Uid { 42 }, "Hi",
    "Ann <ann@example.org>", "Mon, 1 Jan 2024 10:00:00 +0000", "<m1@example.org>", "<m0@example.org>", true, 1234 };

TEST(HeaderFromJson, BothShapesAndTheirEdges)
{
    // Puts the u32 fields at both ends: size and uid at 4294967295, validity at 0, all of which
    // must be read back unchanged.
    auto max_size = k_header;
    max_size.size = 4294967295u;
    max_size.uid = Uid { 4294967295u };
    max_size.uid_validity = UidValidity { 0 };
    // A number with an exponent, like 1e3, is read as floating point even when its value is whole,
    // so it is refused for a u32 field.
    expect_reads<Header>(
        {
            { "object",
                R"({"account":"acct-1","folder":"INBOX","uid_validity":7,"uid":42,"subject":"Hi",)"
                R"("from":"Ann <ann@example.org>","date":"Mon, 1 Jan 2024 10:00:00 +0000","message_id":"<m1@example.org>",)"
                R"("references":"<m0@example.org>","unread":true,"size":1234})",
                k_header },
            { "u32 fields at their edges",
                R"({"account":"acct-1","folder":"INBOX","uid_validity":0,"uid":4294967295,"subject":"Hi",)"
                R"("from":"Ann <ann@example.org>","date":"Mon, 1 Jan 2024 10:00:00 +0000","message_id":"<m1@example.org>",)"
                R"("references":"<m0@example.org>","unread":true,"size":4294967295})",
                max_size },
            { "array of eleven",
                R"(["acct-1","INBOX",7,42,"Hi","Ann <ann@example.org>","Mon, 1 Jan 2024 10:00:00 +0000",)"
                R"("<m1@example.org>","<m0@example.org>",true,1234])",
                k_header },
            { "array of ten", R"(["acct-1","INBOX",7,42,"Hi","a","d","m","r",true])",
                "invalid length 10, expected struct Header with 11 elements" },
            { "array of twelve", R"(["acct-1","INBOX",7,42,"Hi","a","d","m","r",true,1,2])",
                "invalid length 12, expected fewer elements in array" },
            { "uid beyond u32", R"(["a","INBOX",7,4294967296,"s","f","d","m","r",true,1])",
                "invalid value: integer `4294967296`, expected u32" },
            { "negative validity", R"(["a","INBOX",-1,1,"s","f","d","m","r",true,1])",
                "invalid value: integer `-1`, expected u32" },
            { "size with exponent", R"(["a","INBOX",1,1,"s","f","d","m","r",true,1e3])",
                "invalid type: floating point `1000.0`, expected u32" },
            { "unread as text", R"(["a","INBOX",1,1,"s","f","d","m","r","true",1])",
                R"(invalid type: string "true", expected a boolean)" },
            { "unread as integer", R"(["a","INBOX",1,1,"s","f","d","m","r",1,1])",
                "invalid type: integer `1`, expected a boolean" },
            { "subject as sequence", R"(["a","INBOX",1,1,["s"],"f","d","m","r",true,1])",
                "invalid type: sequence, expected a string" },
            { "missing subject",
                R"({"account":"a","folder":"INBOX","uid_validity":1,"uid":1,"from":"f","date":"d","message_id":"m",)"
                R"("references":"r","unread":false,"size":0})",
                "missing field `subject`" },
            { "empty object", "{}", "missing field `account`" },
            // size < subject < uid in byte order, so a bad size is met first.
            { "bad size met before missing account", R"({"uid":"x","size":-5,"folder":"INBOX"})",
                "invalid value: integer `-5`, expected u32" },
            { "duplicate uid", R"({"uid":1,"uid":1})", "duplicate field `uid`" },
            { "other value", "null", "invalid type: null, expected struct Header" },
        },
        header_from_json);
}

// Outgoing is to, subject, body: three elements in an array, extra keys skipped in an object, and
// empty texts equal a default Outgoing.
TEST(OutgoingFromJson, BothShapesAndTheirEdges)
{
    Outgoing const message { "bob@example.org", "Lunch", "Noon?\nA." };
    expect_reads<Outgoing>(
        {
            { "object", R"({"to":"bob@example.org","subject":"Lunch","body":"Noon?\nA."})", message },
            { "object with extra keys", R"({"body":"Noon?\nA.","cc":["x"],"to":"bob@example.org","subject":"Lunch"})",
                message },
            { "empty texts", R"({"to":"","subject":"","body":""})", Outgoing {} },
            { "array of three", R"(["bob@example.org","Lunch","Noon?\nA."])", message },
            { "only to and body", R"({"to":"bob@example.org","body":"x"})", "missing field `subject`" },
            { "array of four", R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array" },
            { "array of two", R"(["a","b"])", "invalid length 2, expected struct Outgoing with 3 elements" },
            { "duplicate to", R"({"to":"a","subject":"b","body":"c","to":"d"})", "duplicate field `to`" },
            { "body as number", R"({"to":"a","subject":"b","body":1.25})",
                "invalid type: floating point `1.25`, expected a string" },
            { "string", R"("to")", R"(invalid type: string "to", expected struct Outgoing)" },
            { "boolean", "true", "invalid type: boolean `true`, expected struct Outgoing" },
        },
        outgoing_from_json);
}

// Writers produce JSON without blanks, with fields in the same order as the readers' arrays.
TEST(RecordWriters, WriteCompactFieldsInDeclarationOrder)
{
    EXPECT_EQ(account_to_json(k_account),
        R"({"id":"acct-1","email":"me@example.org","imap_host":"imap.example.org","imap_port":993,)"
        R"("smtp_host":"smtp.example.org","smtp_port":587,"username":"me"})");
    EXPECT_EQ(header_to_json(k_header),
        R"({"account":"acct-1","folder":"INBOX","uid_validity":7,"uid":42,"subject":"Hi",)"
        R"("from":"Ann <ann@example.org>","date":"Mon, 1 Jan 2024 10:00:00 +0000","message_id":"<m1@example.org>",)"
        R"("references":"<m0@example.org>","unread":true,"size":1234})");
    // A default header still writes every field, with empty texts and zeros, and the largest u32
    // size in full.
    Header read {};
    read.size = 4294967295u;
    EXPECT_EQ(header_to_json(read),
        R"({"account":"","folder":"","uid_validity":0,"uid":0,"subject":"","from":"","date":"",)"
        R"("message_id":"","references":"","unread":false,"size":4294967295})");
    EXPECT_EQ(outgoing_to_json(Outgoing { "a@b", "Re: \"x\"", "C:\\dir\r\n\ttab\x01 caf\xC3\xA9" }),
        R"({"to":"a@b","subject":"Re: \"x\"","body":"C:\\dir\r\n\ttab\u0001 caf)"
        "\xC3\xA9"
        R"("})");
}

// header_list_to_json joins header_to_json forms with commas only, with no blank between objects.
TEST(RecordWriters, HeaderListSeparatesObjectsWithCommasOnly)
{
    // An empty list writes just the brackets.
    EXPECT_EQ(header_list_to_json({}), "[]");
    std::vector<Header> one { k_header };
    EXPECT_EQ(header_list_to_json(one), "[" + header_to_json(k_header) + "]");
    auto second = k_header;
    second.uid = Uid { 43 };
    second.unread = false;
    std::vector<Header> two { k_header, second };
    EXPECT_EQ(header_list_to_json(two), "[" + header_to_json(k_header) + "," + header_to_json(second) + "]");
}

// The password member of the input is not kept in the record, so the written form equals
// account_object() with no password.
TEST(RecordWriters, AccountPasswordNeverWritten)
{
    auto const parsed = base::parse_json(account_object(R"(,"password":"hunter2")"));
    ASSERT_TRUE(parsed.has_value());
    auto const account = account_from_json(*parsed);
    ASSERT_TRUE(account.has_value()) << account.error();
    auto const written = account_to_json(*account);
    EXPECT_EQ(written.find("password"), std::string::npos) << written;
    EXPECT_EQ(written.find("hunter2"), std::string::npos) << written;
    EXPECT_EQ(written, account_object());
}

// Each record is written and read back; the values need escaping or sit at the bounds, so the
// round trip checks writer and reader agree.
TEST(RecordWriters, WrittenFormsReadBackAsTheSameRecords)
{
    // Quote, backslash, control byte 0x1F, newline and UTF-8 texts, and ports at 65535 and 0.
    AccountConfig const account { AccountId { "\"q\"" }, "\\", "\x1F", 65535, "caf\xC3\xA9", 0, "\n" };
    auto const account_back = account_from_json(*base::parse_json(account_to_json(account)));
    ASSERT_TRUE(account_back.has_value()) << account_back.error();
    EXPECT_EQ(*account_back, account);

    Header header = k_header;
    // A four-byte UTF-8 sequence beside characters that need escaping.
    header.subject = "\xF0\x9F\x93\xA7 \"new\"\t\\";
    // The largest validity, to show it is not narrowed on the way back.
    header.uid_validity = UidValidity { 4294967295u };
    auto const header_back = header_from_json(*base::parse_json(header_to_json(header)));
    ASSERT_TRUE(header_back.has_value()) << header_back.error();
    EXPECT_EQ(*header_back, header);

    // A NUL inside the body survives, so texts are not cut at the first zero byte.
    Outgoing const outgoing { "x@y", "", std::string("a\0b", 3) };
    auto const outgoing_back = outgoing_from_json(*base::parse_json(outgoing_to_json(outgoing)));
    ASSERT_TRUE(outgoing_back.has_value()) << outgoing_back.error();
    EXPECT_EQ(*outgoing_back, outgoing);
}

// A record argument is read with the record's reader, under its exact key.
TEST(OutgoingFromJson, AnArgumentIsReadUnderItsExactKey)
{
    // "Outgoing" with a capital holds a full message, while "outgoing" lacks its subject.
    auto const args = host::Arguments::parse(
        "save_draft", R"({"Outgoing":{"to":"a","subject":"b","body":"c"},"outgoing":{"to":"a","body":"c"}})");
    ASSERT_TRUE(args.has_value());
    // Only the exact key is read, so the error comes from the incomplete object, prefixed with the
    // key and the command.
    EXPECT_EQ(args->decode("outgoing", outgoing_from_json).error(),
        "invalid args `outgoing` for command `save_draft`: missing field `subject`");
    // An absent key fails before any reader runs, with a message of its own.
    EXPECT_EQ(args->decode("out", outgoing_from_json).error(), "command save_draft missing required key out");
}

} // namespace
} // namespace tavrin::core
