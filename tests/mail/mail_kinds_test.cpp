// The kinds that key a message stand in neither for one another nor for a
// plain value: a mix-up is a compile error, which these checks keep so.

#include "mail/records.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace tavrin::mail {
namespace {

static_assert(!std::is_convertible_v<Uid, UidValidity> && !std::is_convertible_v<UidValidity, Uid>);
static_assert(!std::is_convertible_v<std::uint32_t, Uid> && !std::is_convertible_v<Uid, std::uint32_t>);
static_assert(!std::is_convertible_v<std::uint32_t, UidValidity> && !std::is_convertible_v<UidValidity, std::uint32_t>);
static_assert(!std::is_convertible_v<AccountId, FolderName> && !std::is_convertible_v<FolderName, AccountId>);
static_assert(!std::is_convertible_v<char const*, AccountId> && !std::is_convertible_v<AccountId, std::string>);
static_assert(!std::is_convertible_v<char const*, FolderName> && !std::is_convertible_v<FolderName, std::string>);
static_assert(!std::equality_comparable_with<Uid, UidValidity> && !std::equality_comparable_with<Uid, std::uint32_t>);
static_assert(!std::equality_comparable_with<AccountId, FolderName>);
static_assert(!std::equality_comparable_with<AccountId, std::string>);
static_assert(std::totally_ordered<Uid> && std::totally_ordered<FolderName>);

} // namespace
} // namespace tavrin::mail
