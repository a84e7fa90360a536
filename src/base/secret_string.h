#pragma once
// Holds a secret (database key, account password). The whole buffer,
// capacity included, is zeroed before it is freed and when moved from; it is
// never copied implicitly and offers no stream or format operator, so it
// cannot end up in a log or an error text by accident.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::base {

class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string_view text);
    // Takes the text over and wipes the source string's buffer.
    static SecretString adopt(std::string& text);

    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(SecretString const&) = delete;
    SecretString& operator=(SecretString const&) = delete;
    ~SecretString();

    [[nodiscard]] std::string_view view() const
    {
        return m_text;
    }
    [[nodiscard]] char const* c_str() const
    {
        return m_text.c_str();
    }
    [[nodiscard]] std::size_t size() const
    {
        return m_text.size();
    }
    [[nodiscard]] bool empty() const
    {
        return m_text.empty();
    }

    void wipe();

private:
    std::string m_text;
};

// Zeroes a buffer in a way the optimiser may not remove.
void wipe_bytes(void* data, std::size_t size);
void wipe_string(std::string& text);

} // namespace tavrin::base
