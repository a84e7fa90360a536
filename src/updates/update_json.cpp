/*
 * Turns the update records the page receives into JSON text using base::JsonObjectWriter, writing
 * each record's members in a fixed order. An optional value that is absent is written as the raw
 * literal null.
 */
#include "updates/update_json.h"

#include "base/json_write.h"

namespace tavrin::updates {

namespace {
constexpr std::string_view k_null = "null";
}

void write_release_info(std::string& out, FoundRelease const& release)
{
    base::JsonObjectWriter object { out };
    object.text("version", release.version);
    if (release.notes) {
        object.text("notes", *release.notes);
    } else {
        object.raw("notes", k_null);
    }
    object.close();
}

std::string update_check_to_json(bool configured, FoundRelease const* available)
{
    // The release object is written into a string of its own first, so that it can be embedded
    // unquoted through raw(). When no release is available, that string is the literal null.
    std::string release;
    if (available != nullptr) {
        write_release_info(release, *available);
    } else {
        release = k_null;
    }
    std::string out;
    base::JsonObjectWriter object { out };
    object.boolean("configured", configured);
    object.raw("available", release);
    object.close();
    return out;
}

std::string download_progress_to_json(DownloadProgress const& progress)
{
    std::string out;
    base::JsonObjectWriter object { out };
    object.unsigned_number("downloaded", progress.downloaded);
    if (progress.total) {
        object.unsigned_number("total", *progress.total);
    } else {
        object.raw("total", k_null);
    }
    object.close();
    return out;
}

} // namespace tavrin::updates
