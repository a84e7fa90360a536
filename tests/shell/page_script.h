#pragma once
// Scripts that drive the page in the real program through WebDriver, with
// a few helpers in front: read a text, find a button or a form field by
// what it says, type into a field as a user would, and wait for a condition.

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace tavrin::shell::testing {

// `body` runs as an async script; it ends by calling done(value).
inline std::string page_script(std::string const& body)
{
    return R"(
        const text = (selector) => document.querySelector(selector)?.textContent ?? null;
        const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent === name
            || b.getAttribute('aria-label') === name) ?? null;
        // A label's own words, without those of the field inside it ("Body cache budget", "imap port").
        const fieldLabelled = (name) => [...document.querySelectorAll('label')]
            .find((label) => label.firstChild?.textContent.trim().toLowerCase() === name.toLowerCase())
            ?.querySelector('input, select, textarea') ?? null;
        const setField = (field, value) => {
            field.value = value;
            field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
        };
        // Calls then(value) once condition() gives a true value, or then(false) after `limit` ms.
        const until = (condition, then, limit = 25000) => {
            const since = Date.now();
            const wait = () => {
                const value = condition();
                if (value || Date.now() - since > limit) then(value || false); else setTimeout(wait, 20);
            };
            wait();
        };
)" + body;
}

// Whether `value` is a text that matches `pattern` whole.
inline bool matches(nlohmann::json const& value, std::string const& pattern)
{
    return value.is_string() && std::regex_match(value.get<std::string>(), std::regex(pattern));
}

} // namespace tavrin::shell::testing
