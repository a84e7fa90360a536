/*
 * Joins texts into one compact JSON array, each escaped by base::append_json_string. A comma goes
 * before every element but the first.
 */
#include "core/commands/json_text.h"

#include "base/json_write.h"

namespace tavrin::core {

std::string json_string_array(std::vector<std::string> const& texts)
{
    std::string out = "[";
    for (auto const& text : texts) {
        if (out.size() > 1) {
            out.push_back(',');
        }
        base::append_json_string(out, text);
    }
    out.push_back(']');
    return out;
}

} // namespace tavrin::core
