/*
 * Writes mail records as compact JSON objects for command answers, and decodes account, header and
 * outgoing records from parsed JSON values. Writers use base::JsonObjectWriter with fixed field
 * names. Each reader lists its fields in an array, lets base::decode_struct fill a default-built
 * record, and hands the record out through record_or_error only if decoding succeeded. Each writer
 * uses the same field names as its reader, so what one writes the other can read back.
 */
#include "core/commands/record_json.h"

#include "base/json_decode.h"
#include "base/json_write.h"
#include "base/try.h"

#include <array>
#include <utility>

namespace tavrin::core {

namespace {

// Appends to an existing buffer instead of returning a string. This lets header_list_to_json write
// many headers into one string, and header_to_json reuse the same field set.
void append_header(std::string& out, mail::Header const& header)
{
    base::JsonObjectWriter(out)
        .text("account", header.account.value())
        .text("folder", header.folder.value())
        .unsigned_number("uid_validity", header.uid_validity.value())
        .unsigned_number("uid", header.uid.value())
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
    // On a decoding failure, returns the text at once and drops the partly filled record.
    TRY(std::move(decoded));
    return std::move(record);
}

} // namespace

// Writes the same seven field names that account_from_json reads.
std::string account_to_json(mail::AccountConfig const& account)
{
    std::string out;
    base::JsonObjectWriter(out)
        .text("id", account.id.value())
        .text("email", account.email)
        .text("imap_host", account.imap_host)
        .unsigned_number("imap_port", account.imap_port)
        .text("smtp_host", account.smtp_host)
        .unsigned_number("smtp_port", account.smtp_port)
        .text("username", account.username)
        .close();
    return out;
}

std::string header_to_json(mail::Header const& header)
{
    std::string out;
    append_header(out, header);
    return out;
}

// Two headers give "[{...},{...}]"; an empty span gives "[]".
std::string header_list_to_json(std::span<mail::Header const> headers)
{
    std::string out { "[" };
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        append_header(out, headers[i]);
    }
    out += ']';
    return out;
}

std::string outgoing_to_json(mail::Outgoing const& outgoing)
{
    std::string out;
    base::JsonObjectWriter(out)
        .text("to", outgoing.to)
        .text("subject", outgoing.subject)
        .text("body", outgoing.body)
        .close();
    return out;
}

std::expected<mail::AccountConfig, std::string> account_from_json(base::JsonValue const& value)
{
    mail::AccountConfig account;
    // field_into ties each name to a member of `account`. The array therefore refers into the
    // record, which is moved out only after decode_struct has run.
    std::array const fields {
        base::field_into("id", account.id, base::read_string),
        base::field_into("email", account.email, base::read_string),
        base::field_into("imap_host", account.imap_host, base::read_string),
        base::field_into("imap_port", account.imap_port, base::read_u16),
        base::field_into("smtp_host", account.smtp_host, base::read_string),
        base::field_into("smtp_port", account.smtp_port, base::read_u16),
        base::field_into("username", account.username, base::read_string),
    };
    // decode_struct is given the record name "AccountConfig" along with the field list.
    return record_or_error(base::decode_struct(value, "AccountConfig", fields), std::move(account));
}

// Reads the eleven fields append_header writes, under the same names. This lets a header from a
// headers or search_mail answer come back, for example as the conversation command's argument.
std::expected<mail::Header, std::string> header_from_json(base::JsonValue const& value)
{
    mail::Header header;
    std::array const fields {
        base::field_into("account", header.account, base::read_string),
        base::field_into("folder", header.folder, base::read_string),
        base::field_into("uid_validity", header.uid_validity, base::read_u32),
        base::field_into("uid", header.uid, base::read_u32),
        base::field_into("subject", header.subject, base::read_string),
        base::field_into("from", header.from, base::read_string),
        base::field_into("date", header.date, base::read_string),
        base::field_into("message_id", header.message_id, base::read_string),
        base::field_into("references", header.references, base::read_string),
        base::field_into("unread", header.unread, base::read_bool),
        base::field_into("size", header.size, base::read_u32),
    };
    return record_or_error(base::decode_struct(value, "Header", fields), std::move(header));
}

// Decodes the argument of queue_message, save_draft and send. It reads the fields outgoing_to_json
// writes, so a message that undo_queued returned to the draft can be passed back unchanged.
std::expected<mail::Outgoing, std::string> outgoing_from_json(base::JsonValue const& value)
{
    mail::Outgoing outgoing;
    std::array const fields {
        base::field_into("to", outgoing.to, base::read_string),
        base::field_into("subject", outgoing.subject, base::read_string),
        base::field_into("body", outgoing.body, base::read_string),
    };
    return record_or_error(base::decode_struct(value, "Outgoing", fields), std::move(outgoing));
}

} // namespace tavrin::core
