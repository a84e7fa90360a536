#pragma once
// Direct access to the private test keyring (tests/servers/components/
// 05-keyring.sh), for arranging and inspecting entries behind the credential
// store's back: counting and removing entries, and a second collection that
// a test may lock without disturbing tests that run at the same time.

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace tavrin::core::testing {

// Fails the current test when the private keyring is not running.
void require_test_keyring();

// A user text no other test (or earlier run) uses.
std::string unique_user(std::string_view stem);

// Entries with these attributes, in any collection, locked ones included.
int count_entries(std::string_view service, std::string_view user);
void remove_entries(std::string_view service, std::string_view user);

// An entry in the default collection whose secret is the raw `bytes`, as
// another program might have left it.
void store_raw_bytes(std::string_view service, std::string_view user, std::string_view bytes);

// A new unlocked collection of its own, created without a prompt through
// the daemon's master-password interface. Returns its object path.
std::string create_collection(std::string_view label);
void store_in_collection(
    std::string const& collection, std::string_view service, std::string_view user, std::string_view secret);
void lock_collection(std::string const& collection);

} // namespace tavrin::core::testing
