#pragma once
// Sets or removes one environment variable for a test's scope and puts the
// old value back when the scope ends.

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrin::test_env {

class ScopedEnv {
public:
    // A null value removes the variable.
    ScopedEnv(char const* name, char const* value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

} // namespace tavrin::test_env
