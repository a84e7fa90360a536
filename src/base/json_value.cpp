/*
 * Holds the JsonValue constructors and accessors, and builds JsonValue trees from text. parse_json
 * drives nlohmann's SAX parser into JsonTreeBuilder, whose callbacks push an open container on
 * each start event and pop it on each end event. Each finished value is attached to the container
 * on top, or becomes the result. Integers are stored as decimal text, so those beyond 64 bits keep
 * every digit. Object members stay a vector in source order, duplicates included, and wipe walks
 * the whole tree passing its strings to wipe_string.
 */
#include "base/json_value.h"

#include "base/secret_string.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace tavrin::base {

JsonValue JsonValue::make_boolean(bool value)
{
    JsonValue result;
    result.m_kind = JsonKind::Boolean;
    result.m_boolean = value;
    return result;
}

JsonValue JsonValue::make_integer(std::int64_t value)
{
    // Signed and unsigned integers both become their decimal digits, the one form integer_digits
    // and the readers rely on.
    return make_integer_digits(std::to_string(value));
}

JsonValue JsonValue::make_unsigned(std::uint64_t value)
{
    return make_integer_digits(std::to_string(value));
}

JsonValue JsonValue::make_integer_digits(std::string digits)
{
    JsonValue result;
    result.m_kind = JsonKind::Integer;
    result.m_text = std::move(digits);
    return result;
}

JsonValue JsonValue::make_float(double value)
{
    JsonValue result;
    result.m_kind = JsonKind::Float;
    result.m_float = value;
    return result;
}

JsonValue JsonValue::make_string(std::string text)
{
    JsonValue result;
    result.m_kind = JsonKind::String;
    result.m_text = std::move(text);
    return result;
}

JsonValue JsonValue::make_array(std::vector<JsonValue> items)
{
    JsonValue result;
    result.m_kind = JsonKind::Array;
    result.m_items = std::move(items);
    return result;
}

JsonValue JsonValue::make_object(std::vector<JsonMember> members)
{
    JsonValue result;
    result.m_kind = JsonKind::Object;
    result.m_members = std::move(members);
    return result;
}

std::string_view JsonValue::integer_digits() const
{
    return m_kind == JsonKind::Integer ? std::string_view { m_text } : std::string_view {};
}

std::string_view JsonValue::text() const
{
    // An empty string and a value of another kind both give an empty view, so callers check kind()
    // first.
    return m_kind == JsonKind::String ? std::string_view { m_text } : std::string_view {};
}

std::span<JsonMember const> JsonValue::members() const
{
    return m_members;
}

JsonValue const* JsonValue::find_last(std::string_view key) const
{
    // Searches from the end so the last of repeated keys wins; returns nullptr when the key is
    // absent or the value has no members.
    auto const found = std::find_if(
        m_members.rbegin(), m_members.rend(), [key](JsonMember const& member) { return member.key == key; });
    return found == m_members.rend() ? nullptr : &found->value;
}

void JsonValue::wipe()
{
    // Recurses through items and member values, so keys and texts at any depth are covered.
    wipe_string(m_text);
    for (auto& item : m_items) {
        item.wipe();
    }
    for (auto& member : m_members) {
        wipe_string(member.key);
        member.value.wipe();
    }
}

// Receives the parser's events and assembles the tree. Containers under
// construction wait on a stack; a finished value goes into the container on
// top, or becomes the result when the stack is empty.
class JsonTreeBuilder {
public:
    using Json = nlohmann::json;

    bool null()
    {
        // Each scalar callback returns add's result; a false return stops the parser.
        return add(JsonValue {});
    }
    bool boolean(bool value)
    {
        return add(JsonValue::make_boolean(value));
    }
    bool number_integer(Json::number_integer_t value)
    {
        return add(JsonValue::make_integer(value));
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        return add(JsonValue::make_unsigned(value));
    }

    bool number_float(Json::number_float_t value, Json::string_t const& raw)
    {
        // The parser falls back to a double for integers beyond 64 bits; the
        // raw text tells them apart from numbers written as fractions.
        bool const written_as_integer = raw.find_first_of(".eE") == std::string::npos;
        if (written_as_integer) {
            return add(JsonValue::make_integer_digits(raw));
        }
        return add(JsonValue::make_float(value));
    }

    bool string(Json::string_t& value)
    {
        bool const added = add(JsonValue::make_string(std::move(value)));
        // A short text is copied out of the parser's buffer, not moved, and
        // any text may be a password: leave no copy behind.
        wipe_string(value);
        return added;
    }

    bool binary(Json::binary_t&)
    {
        // A false return ends the parse, and take_result then reports this text.
        m_error = "binary values are not JSON";
        return false;
    }

    bool start_object(std::size_t)
    {
        return open(JsonValue::make_object({}));
    }
    bool start_array(std::size_t)
    {
        return open(JsonValue::make_array({}));
    }

    bool key(Json::string_t& key)
    {
        // The key waits on the top container until add attaches it to the next finished value.
        m_open.back().pending_key = std::move(key);
        return true;
    }

    bool end_object()
    {
        return close();
    }
    bool end_array()
    {
        return close();
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error)
    {
        m_error = strip_exception_id(error.what());
        return false;
    }

    [[nodiscard]] std::expected<JsonValue, std::string> take_result(bool parsed)
    {
        // A failed parse with no recorded message, or a successful one that produced no value,
        // reads as "invalid JSON: no value".
        if (!parsed || !m_result) {
            return std::unexpected("invalid JSON: " + (m_error.empty() ? std::string { "no value" } : m_error));
        }
        return std::move(*m_result);
    }

private:
    // pending_key matters only for objects, and only between a key event and the value that
    // follows it.
    struct OpenContainer {
        JsonValue value;
        std::string pending_key;
    };

    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    static std::string strip_exception_id(std::string_view what)
    {
        if (what.starts_with('[')) {
            auto const end = what.find("] ");
            if (end != std::string_view::npos) {
                what.remove_prefix(end + 2);
            }
        }
        return std::string { what };
    }

    bool open(JsonValue container)
    {
        // Refuses a container that would leave more than k_json_max_depth open at once, which
        // bounds the stack and the recursion of wipe.
        if (m_open.size() >= k_json_max_depth) {
            m_error = "nesting deeper than " + std::to_string(k_json_max_depth) + " levels";
            return false;
        }
        m_open.push_back({ std::move(container), {} });
        return true;
    }

    bool close()
    {
        // Moved out before pop_back, then attached to the enclosing container or made the result.
        JsonValue finished = std::move(m_open.back().value);
        m_open.pop_back();
        return add(std::move(finished));
    }

    bool add(JsonValue value)
    {
        // An empty stack means this value is the whole document.
        if (m_open.empty()) {
            m_result = std::move(value);
            return true;
        }
        auto& top = m_open.back();
        if (top.value.m_kind == JsonKind::Array) {
            top.value.m_items.push_back(std::move(value));
        } else {
            // Moving the key leaves pending_key for the next key event to overwrite; members keep
            // source order.
            top.value.m_members.push_back({ std::move(top.pending_key), std::move(value) });
        }
        return true;
    }

    std::vector<OpenContainer> m_open;
    std::optional<JsonValue> m_result;
    std::string m_error;
};

std::expected<JsonValue, std::string> parse_json(std::string_view text)
{
    JsonTreeBuilder builder;
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (nlohmann::json::exception const& error) {
        // An exception from the parser comes back with its what() text unchanged, exception id
        // included.
        return std::unexpected(std::string { "invalid JSON: " } + error.what());
    }
    return builder.take_result(parsed);
}

} // namespace tavrin::base
