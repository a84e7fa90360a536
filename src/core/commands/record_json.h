#pragma once
// The JSON forms of the mail records at the page boundary: compact writers
// with the fields in declaration order, and readers that accept an object or
// a positional array and refuse everything else with a fixed message (see
// base/json_decode.h). No form ever carries a password.

#include "base/json_value.h"
#include "mail/records.h"

#include <expected>
#include <span>
#include <string>

namespace tavrin::core {

[[nodiscard]] std::string account_to_json(mail::AccountConfig const& account);
[[nodiscard]] std::string header_to_json(mail::Header const& header);
[[nodiscard]] std::string header_list_to_json(std::span<mail::Header const> headers);
[[nodiscard]] std::string outgoing_to_json(mail::Outgoing const& outgoing);

// A `password` member, like any unknown key, is skipped.
[[nodiscard]] std::expected<mail::AccountConfig, std::string> account_from_json(base::JsonValue const& value);
[[nodiscard]] std::expected<mail::Header, std::string> header_from_json(base::JsonValue const& value);
[[nodiscard]] std::expected<mail::Outgoing, std::string> outgoing_from_json(base::JsonValue const& value);

} // namespace tavrin::core
