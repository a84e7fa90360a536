#pragma once
// The JSON forms of the mail records at the page boundary: compact writers
// with the fields in declaration order, and readers that accept an object or
// a positional array and refuse everything else with a fixed message (see
// json_decode.h). No form ever carries a password.

#include "provider/json_value.h"
#include "provider/records.h"

#include <expected>
#include <span>
#include <string>

namespace tavrin::provider {

[[nodiscard]] std::string account_to_json(AccountConfig const& account);
[[nodiscard]] std::string header_to_json(Header const& header);
[[nodiscard]] std::string header_list_to_json(std::span<Header const> headers);
[[nodiscard]] std::string outgoing_to_json(Outgoing const& outgoing);

// A `password` member, like any unknown key, is skipped.
[[nodiscard]] std::expected<AccountConfig, std::string> account_from_json(JsonValue const& value);
[[nodiscard]] std::expected<Header, std::string> header_from_json(JsonValue const& value);
[[nodiscard]] std::expected<Outgoing, std::string> outgoing_from_json(JsonValue const& value);

} // namespace tavrin::provider
