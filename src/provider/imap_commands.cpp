#include "provider/imap_commands.h"

namespace tavrin::provider::imap_command {
namespace {

constexpr std::string_view k_header_items
    = "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE MESSAGE-ID REFERENCES IN-REPLY-TO)])";

// An IMAP quoted string: backslash and double quote escaped. Nothing when the
// text holds CR or LF, which a quoted string cannot carry. Room for every
// escape is reserved first, so a password is never left behind in a buffer
// given up while growing.
std::optional<std::string> quoted(std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string quoted;
    quoted.reserve(2 * text.size() + 2);
    quoted.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string uid_range(mail::Uid first, mail::Uid last)
{
    return std::to_string(first.value()) + ":" + std::to_string(last.value());
}

} // namespace

std::optional<base::SecretString> login(std::string_view username, base::SecretString const& password)
{
    std::optional<std::string> user = quoted(username);
    std::optional<std::string> secret = quoted(password.view());
    if (!user || !secret) {
        if (secret) {
            base::wipe_string(*secret);
        }
        return std::nullopt;
    }
    constexpr std::string_view k_login = "LOGIN ";
    std::string line;
    line.reserve(k_login.size() + user->size() + 1 + secret->size());
    line.append(k_login).append(*user).append(" ").append(*secret);
    base::wipe_string(*secret);
    return base::SecretString::adopt(line);
}

std::string_view list_all_folders()
{
    return R"(LIST "" *)";
}

std::optional<std::string> select(mail::FolderName const& folder)
{
    std::optional<std::string> name = quoted(folder.value());
    if (!name) {
        return std::nullopt;
    }
    return "SELECT " + *name;
}

std::string uid_search(mail::Uid first, mail::Uid last)
{
    return "UID SEARCH UID " + uid_range(first, last);
}

std::string uid_fetch_headers(mail::Uid first, mail::Uid last)
{
    return "UID FETCH " + uid_range(first, last) + " " + std::string { k_header_items };
}

std::string uid_fetch_size(mail::Uid uid)
{
    return "UID FETCH " + std::to_string(uid.value()) + " RFC822.SIZE";
}

std::string uid_fetch_message(mail::Uid uid)
{
    return "UID FETCH " + std::to_string(uid.value()) + " BODY.PEEK[]";
}

} // namespace tavrin::provider::imap_command
