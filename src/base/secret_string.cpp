#include "base/secret_string.h"

#include <openssl/crypto.h>

namespace tavrin::base {

void wipe_bytes(void* data, std::size_t size)
{
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe_string(std::string& text)
{
    // Wipe the whole allocation, not just the used part: earlier longer
    // contents may still sit past size().
    text.resize(text.capacity());
    wipe_bytes(text.data(), text.size());
    text.clear();
}

SecretString::SecretString(std::string_view text)
{
    // Reserve first so the text is written once and never reallocated away
    // from a buffer we could no longer wipe.
    m_text.reserve(text.size());
    m_text.assign(text);
}

SecretString SecretString::adopt(std::string& text)
{
    SecretString secret { std::string_view { text } };
    wipe_string(text);
    return secret;
}

SecretString::SecretString(SecretString&& other) noexcept
    : SecretString(std::string_view { other.m_text })
{
    other.wipe();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        wipe();
        m_text.reserve(other.m_text.size());
        m_text.assign(other.m_text);
        other.wipe();
    }
    return *this;
}

SecretString::~SecretString()
{
    wipe();
}

void SecretString::wipe()
{
    wipe_string(m_text);
}

} // namespace tavrin::base
