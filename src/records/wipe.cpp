/*
 * Overwrites secret strings where they lie, in a record by its named fields and in a JSON tree by
 * visiting every node.
 */
#include "records/wipe.hpp"

#include <quorvane/crypto/secret.hpp>

#include <nlohmann/json.hpp>

namespace qv::records {

void wipe_texts(nlohmann::json& root) {
    std::vector<nlohmann::json*> pending{&root};
    while (!pending.empty()) {
        nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            crypto::secure_wipe(value->get_ref<std::string&>());
        } else if (value->is_structured()) {
            // Iterating over an object yields its values, so the keys are not visited. The stored
            // addresses stay valid because no container changes during the walk.
            for (auto& child : *value) {
                pending.push_back(&child);
            }
        }
    }
}

void wipe(ItemRecord& record) noexcept {
    crypto::secure_wipe(record.password);
    crypto::secure_wipe(record.notes);
    crypto::secure_wipe(record.totp);
    for (CustomField& field : record.custom) {
        crypto::secure_wipe(field.value);
    }
}

void wipe(std::vector<ItemRecord>& records) noexcept {
    for (ItemRecord& record : records) {
        wipe(record);
    }
}

}  // namespace qv::records
