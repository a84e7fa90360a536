#pragma once
// Semantic versions: the program's own (what the window reports) and those
// the update server writes: MAJOR.MINOR.PATCH, an optional pre-release after
// '-', optional build metadata after '+'. The updater offers a release only
// when its version orders strictly after the running one.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::base {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers; empty: none
    std::vector<std::string> build; // dot-separated identifiers; empty: none

    friend bool operator==(SemanticVersion const&, SemanticVersion const&) = default;
};

// The strict form: numbers without leading zeros that fit 64 bits,
// identifiers of ASCII letters, digits and '-', none empty, numeric
// pre-release identifiers without leading zeros. Nothing else is a version
// (no leading "v", no white space).
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The canonical text, which reads back as the same version.
[[nodiscard]] std::string to_string(SemanticVersion const& version);

// Precedence: major, minor and patch by value; then a version with a
// pre-release before the same one without; pre-release identifiers pairwise
// (numeric ones by value and before alphanumeric ones, which compare in
// ASCII order; a shorter list that is a prefix of a longer one first). Build
// metadata breaks the last tie, so two versions compare equal only when
// they are the same: none first, then identifier by identifier like the
// pre-release, numeric identifiers by value and then by their length.
[[nodiscard]] std::strong_ordering compare_versions(SemanticVersion const& left, SemanticVersion const& right);

} // namespace tavrin::base
