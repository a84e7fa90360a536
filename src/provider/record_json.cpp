/*
 * Converts the three mail records to and from JSON. Each writer appends one field per call through
 * JsonObjectWriter and returns the finished string. header_list_to_json reuses the single-header
 * writer between brackets. Each reader builds a default record, binds every JSON name to one of
 * its members and a typed reader with field_into, and passes that table to decode_struct. The
 * record is returned only when decode_struct reports success; otherwise the error string is
 * returned.
 */
#include "provider/record_json.h"

#include "base/try.h"
#include "provider/json_decode.h"
#include "provider/json_write.h"

#include <array>
#include <utility>

namespace tavrin::provider {

namespace {

// Appends to out instead of replacing it, so one routine writes both a lone header and each
// element of a list in the same form.
void append_header(std::string& out, Header const& header)
{
    JsonObjectWriter(out)
        .text("account", header.account)
        .text("folder", header.folder)
        .unsigned_number("uid_validity", header.uid_validity)
        .unsigned_number("uid", header.uid)
        .text("subject", header.subject)
        .text("from", header.from)
        .text("date", header.date)
        .text("message_id", header.message_id)
        .text("references", header.references)
        .boolean("unread", header.unread)
        .unsigned_number("size", header.size)
        .close();
}

// The fields write into `record` as they are read, so it is handed out only
// when the whole decoding succeeded.
template<typename Record>
std::expected<Record, std::string> record_or_error(std::expected<void, std::string> decoded, Record&& record)
{
    TRY(std::move(decoded));
    // The record comes in by reference and is already filled by decode_struct; only here is it
    // moved into the result.
    return std::move(record);
}

} // namespace

std::string account_to_json(AccountConfig const& account)
{
    std::string out;
    JsonObjectWriter(out)
        .text("id", account.id)
        .text("email", account.email)
        .text("imap_host", account.imap_host)
        .unsigned_number("imap_port", account.imap_port)
        .text("smtp_host", account.smtp_host)
        .unsigned_number("smtp_port", account.smtp_port)
        .text("username", account.username)
        .close();
    return out;
}

std::string header_to_json(Header const& header)
{
    std::string out;
    append_header(out, header);
    return out;
}

std::string header_list_to_json(std::span<Header const> headers)
{
    // Example: two headers give [{…},{…}] with a single comma between them; an empty span gives
    // [].
    std::string out{"["};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // The comma goes before every header but the first, so no comma trails the last one.
        if (i != 0)
            out += ',';
        append_header(out, headers[i]);
    }
    out += ']';
    return out;
}

std::string outgoing_to_json(Outgoing const& outgoing)
{
    std::string out;
    JsonObjectWriter(out)
        .text("to", outgoing.to)
        .text("subject", outgoing.subject)
        .text("body", outgoing.body)
        .close();
    return out;
}

std::expected<AccountConfig, std::string> account_from_json(JsonValue const& value)
{
    AccountConfig account;
    // Each entry refers to a member of account, so the table is only used while account is alive;
    // the ports are read with read_u16 to match their uint16_t members.
    std::array const fields{
        field_into("id", account.id, read_string),
        field_into("email", account.email, read_string),
        field_into("imap_host", account.imap_host, read_string),
        field_into("imap_port", account.imap_port, read_u16),
        field_into("smtp_host", account.smtp_host, read_string),
        field_into("smtp_port", account.smtp_port, read_u16),
        field_into("username", account.username, read_string),
    };
    // std::move is only a cast here. record_or_error takes the record by reference, so
    // decode_struct has filled account before anything is moved, whatever order the arguments are
    // evaluated in.
    return record_or_error(decode_struct(value, "AccountConfig", fields), std::move(account));
}

std::expected<Header, std::string> header_from_json(JsonValue const& value)
{
    Header header;
    // uid_validity, uid and size use read_u32 to match their uint32_t members, and unread uses
    // read_bool.
    std::array const fields{
        field_into("account", header.account, read_string),
        field_into("folder", header.folder, read_string),
        field_into("uid_validity", header.uid_validity, read_u32),
        field_into("uid", header.uid, read_u32),
        field_into("subject", header.subject, read_string),
        field_into("from", header.from, read_string),
        field_into("date", header.date, read_string),
        field_into("message_id", header.message_id, read_string),
        field_into("references", header.references, read_string),
        field_into("unread", header.unread, read_bool),
        field_into("size", header.size, read_u32),
    };
    return record_or_error(decode_struct(value, "Header", fields), std::move(header));
}

std::expected<Outgoing, std::string> outgoing_from_json(JsonValue const& value)
{
    Outgoing outgoing;
    std::array const fields{
        field_into("to", outgoing.to, read_string),
        field_into("subject", outgoing.subject, read_string),
        field_into("body", outgoing.body, read_string),
    };
    // As with the other readers, a failure from decode_struct is passed on as its error string.
    return record_or_error(decode_struct(value, "Outgoing", fields), std::move(outgoing));
}

} // namespace tavrin::provider
