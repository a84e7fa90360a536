#include "provider/header_fields_block.h"

#include <algorithm>

namespace tavrin::provider {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_control(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto const lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

enum class NameScan { Valid, Invalid, Unfinished };

struct ScannedName {
    NameScan result;
    // Where the scan stopped: the colon, or the byte that made it invalid.
    std::size_t stop;
};

// A field name may be followed by blanks before its colon but holds none
// itself, and no control byte.
ScannedName scan_field_name(std::string_view text)
{
    bool blank = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (c == ':') {
            return { NameScan::Valid, i };
        }
        if (is_blank(c)) {
            blank = true;
        } else if (blank || is_control(c)) {
            return { NameScan::Invalid, i };
        }
    }
    return { NameScan::Unfinished, text.size() };
}

// An mbox separator ("From " or ">From ") may open a message; the parser
// skips it instead of refusing the block.
bool is_from_line(std::string_view scanned)
{
    if (scanned.starts_with('>')) {
        scanned.remove_prefix(1);
    }
    return scanned.starts_with("From ");
}

bool is_empty_line(std::string_view rest)
{
    return rest.starts_with('\n') || rest.starts_with("\r\n");
}

class FieldCollector {
public:
    explicit FieldCollector(std::span<std::string_view const> names)
        : m_names(names)
        , m_values(names.size())
    {
    }

    // One field's lines, from its name to the end of its last folded line.
    // Lines that are not a field end up here too and are dropped.
    void add(std::string_view lines)
    {
        ScannedName const name = scan_field_name(lines);
        if (name.result != NameScan::Valid) {
            return;
        }
        ++m_count;
        std::string_view field_name = lines.substr(0, name.stop);
        while (!field_name.empty() && is_blank(field_name.back())) {
            field_name.remove_suffix(1);
        }
        std::string_view value = lines.substr(name.stop + 1);
        value = value.substr(0, value.find('\0'));
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (!m_values[i] && equal_ignoring_ascii_case(field_name, m_names[i])) {
                m_values[i] = value;
            }
        }
    }

    [[nodiscard]] std::size_t count() const
    {
        return m_count;
    }
    [[nodiscard]] std::vector<std::optional<std::string_view>> take()
    {
        return std::move(m_values);
    }

private:
    std::span<std::string_view const> m_names;
    std::vector<std::optional<std::string_view>> m_values;
    std::size_t m_count = 0;
};

} // namespace

std::optional<std::vector<std::optional<std::string_view>>> find_first_fields(
    std::string_view block, std::span<std::string_view const> names)
{
    FieldCollector fields(names);
    // The lines of the field being read: [field_begin, position).
    std::size_t field_begin = 0;
    bool field_open = false;
    std::size_t position = 0;
    auto const close_field = [&] {
        if (field_open) {
            fields.add(block.substr(field_begin, position - field_begin));
        }
        field_open = false;
    };
    while (position < block.size()) {
        std::string_view const rest = block.substr(position);
        // A line that does not start with a blank begins a new field.
        if (field_open && !is_blank(rest.front())) {
            close_field();
        }
        if (is_empty_line(rest)) {
            close_field();
            break;
        }
        bool line_is_field = true;
        // A lone CR at the very end reads as a line end, not as a name.
        if (!field_open && rest != "\r") {
            ScannedName const name
                = rest.starts_with(':') ? ScannedName { NameScan::Invalid, 0 } : scan_field_name(rest);
            if (name.result == NameScan::Unfinished) {
                return std::nullopt;
            }
            line_is_field = name.result == NameScan::Valid;
            // Before the first field only an mbox separator may stand.
            if (!line_is_field && fields.count() == 0 && !is_from_line(rest.substr(0, name.stop))) {
                return std::nullopt;
            }
        }
        std::size_t const line_end = rest.find('\n');
        std::size_t const next = line_end == std::string_view::npos ? block.size() : position + line_end + 1;
        // A line that is not a field, after the first field, is kept with
        // the lines that follow it and dropped as a whole.
        if (line_is_field || fields.count() > 0 || line_end == std::string_view::npos) {
            if (!field_open) {
                field_begin = position;
            }
            field_open = true;
        }
        position = next;
    }
    close_field();
    return fields.take();
}

} // namespace tavrin::provider
