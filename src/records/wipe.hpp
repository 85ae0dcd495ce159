// Overwriting the secrets that records and parsed JSON trees hold before
// their memory is let go: whoever lets go of a record or a tree that came
// from the vault, a command or a browser wipes it first.
#pragma once

#include "records/item_record.hpp"

#include <quorvane/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace qv::records {

// Every string in the tree, keys aside. The walk keeps its own stack, so a
// deeply nested tree cannot exhaust the thread's.
void wipe_texts(nlohmann::json& root);

// The password, the notes, the custom fields' values and the one-time-code
// secret; what a list or a summary shows of an item is left as it is.
void wipe(ItemRecord& record) noexcept;
void wipe(std::vector<ItemRecord>& records) noexcept;

// Wipes a record when the scope ends, on every path out of it, also when
// the record was moved from (a short text leaves its bytes behind).
class WipeOnExit final {
public:
    explicit WipeOnExit(ItemRecord& record) noexcept : m_record(&record) {}
    // Nothing to wipe when the read failed.
    template <class E>
    explicit WipeOnExit(qv::Result<ItemRecord, E>& record) noexcept
        : m_record(record ? &*record : nullptr) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() {
        if (m_record != nullptr) {
            wipe(*m_record);
        }
    }

private:
    ItemRecord* m_record;
};

}  // namespace qv::records
