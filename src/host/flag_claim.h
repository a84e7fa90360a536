#pragma once
// Holds an atomic busy flag (such as `syncing`) for one run: claimed by a
// compare-and-exchange from false to true, stored false again when the claim
// ends by any way out: a returned failure, an exception, or a task frame
// destroyed before it finished.

#include <atomic>
#include <optional>
#include <utility>

namespace tavrin::host {

class FlagClaim {
public:
    // The claim, or nothing when the flag was already true (someone else
    // runs); the flag is then left as it was.
    [[nodiscard]] static std::optional<FlagClaim> try_claim(std::atomic<bool>& flag)
    {
        bool expected = false;
        if (!flag.compare_exchange_strong(expected, true)) {
            return std::nullopt;
        }
        return FlagClaim { flag };
    }

    FlagClaim(FlagClaim&& other) noexcept
        : m_flag(std::exchange(other.m_flag, nullptr))
    {
    }
    FlagClaim& operator=(FlagClaim&&) = delete;
    FlagClaim(FlagClaim const&) = delete;
    FlagClaim& operator=(FlagClaim const&) = delete;
    ~FlagClaim()
    {
        if (m_flag != nullptr) {
            m_flag->store(false);
        }
    }

private:
    explicit FlagClaim(std::atomic<bool>& flag)
        : m_flag(&flag)
    {
    }

    std::atomic<bool>* m_flag;
};

} // namespace tavrin::host
