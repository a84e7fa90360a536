#pragma once
// A message read back the way a recipient's reader would read it, for
// checking what the builder wrote and what a server delivered.

#include "base/glib_owned.h"

#include <gmime/gmime.h>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::provider::testing {

class MessageReader {
public:
    explicit MessageReader(std::string const& text);

    [[nodiscard]] bool valid() const
    {
        return m_message != nullptr;
    }
    [[nodiscard]] GMimeMessage* message() const
    {
        return m_message.get();
    }

    // Decoded header of the message; "<absent>" when it has none.
    [[nodiscard]] std::string header(char const* name) const;
    // The header's value exactly as written, folds and CRLF included.
    [[nodiscard]] std::string raw_header(char const* name) const;
    [[nodiscard]] std::string subject() const;
    [[nodiscard]] std::string content_type() const;
    [[nodiscard]] std::string transfer_encoding() const;
    // The body after its transfer encoding is undone.
    [[nodiscard]] std::string body() const;

private:
    base::GObjectPtr<GMimeMessage> m_message;
};

// The text with every line break as CRLF, the form a body travels in.
[[nodiscard]] std::string crlf_line_ends(std::string_view text);

} // namespace tavrin::provider::testing
