#pragma once
// The JSON forms of the mail records at the page boundary: compact writers
// with the fields in declaration order, and readers that accept an object or
// a positional array and refuse everything else with a fixed message (see
// base/json_decode.h). No form ever carries a password.

#include "base/json_value.h"
#include "provider/records.h"

#include <expected>
#include <span>
#include <string>

namespace tavrin::core {

[[nodiscard]] std::string account_to_json(provider::AccountConfig const& account);
[[nodiscard]] std::string header_to_json(provider::Header const& header);
[[nodiscard]] std::string header_list_to_json(std::span<provider::Header const> headers);
[[nodiscard]] std::string outgoing_to_json(provider::Outgoing const& outgoing);

// A `password` member, like any unknown key, is skipped.
[[nodiscard]] std::expected<provider::AccountConfig, std::string> account_from_json(base::JsonValue const& value);
[[nodiscard]] std::expected<provider::Header, std::string> header_from_json(base::JsonValue const& value);
[[nodiscard]] std::expected<provider::Outgoing, std::string> outgoing_from_json(base::JsonValue const& value);

} // namespace tavrin::core
