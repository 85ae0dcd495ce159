// Managed state: one object per type, placed once at start and kept until
// the process ends. Misuse (a second placement, a lookup of a type never
// placed) is a programming error and ends the process at once, so no caller
// has to handle it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace qv::shell {

class StateRegistry final {
public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    template <class T, class... Args>
    T& place(Args&&... args) {
        const std::type_index key(typeid(T));
        if (m_states.count(key) != 0) {
            die("state placed twice", key);
        }
        auto state = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *state;
        m_states.emplace(key, std::move(state));
        return ref;
    }

    // Placed states never move or go away, so the reference stays valid for
    // the life of the registry; threads may keep it.
    template <class T>
    T& get() const {
        const std::type_index key(typeid(T));
        const auto it = m_states.find(key);
        if (it == m_states.end()) {
            die("state never placed", key);
        }
        return *static_cast<T*>(it->second.get());
    }

    template <class T>
    bool has() const {
        return m_states.count(std::type_index(typeid(T))) != 0;
    }

private:
    [[noreturn]] static void die(const char* what, const std::type_index& key) {
        std::fprintf(stderr, "managed state: %s: %s\n", what, key.name());
        std::abort();
    }

    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace qv::shell
