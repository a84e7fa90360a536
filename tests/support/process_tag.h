#pragma once
// A name part that no other test process of this run shares, for the users,
// mailboxes, keyring entries and folders tests make. The process id alone
// is not enough: ids wrap (often at 32768, sooner on a busy machine) and the
// test servers keep every mailbox for the whole run, so a later process with
// a recycled id would find an earlier one's mail. Letters, digits and '-'
// only, so it fits a login name and an address.

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace tavrin::test_names {

inline std::string const& process_tag()
{
    static std::string const tag = [] {
        std::random_device random;
        char text[32];
        std::snprintf(text, sizeof text, "%d-%08x", static_cast<int>(::getpid()), static_cast<unsigned>(random()));
        return std::string { text };
    }();
    return tag;
}

} // namespace tavrin::test_names
