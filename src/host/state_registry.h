#pragma once
// The host's registry of application state: at most one record per type,
// registered once and kept for the life of the process. Commands look their
// record up by type on every call, from any thread.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tavrin::host {

class StateRegistry {
public:
    // Registers the record of type T. False, and nothing changes, when a
    // record of that type is already registered; the caller treats that as
    // a fatal start-up fault.
    template<typename T> [[nodiscard]] bool manage(std::shared_ptr<T> state)
    {
        std::lock_guard const lock { m_mutex };
        return m_states.try_emplace(std::type_index { typeid(T) }, std::move(state)).second;
    }

    // The record of type T, or null when none is registered.
    template<typename T> [[nodiscard]] std::shared_ptr<T> find() const
    {
        std::lock_guard const lock { m_mutex };
        auto const found = m_states.find(std::type_index { typeid(T) });
        if (found == m_states.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace tavrin::host
