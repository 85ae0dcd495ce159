/*
 * Reads records out of parsed JSON values and writes results as compact text, in both cases by
 * handing over to the schema code in `detail`. The template bodies stand here and not in the
 * header, so code that calls them does not have to include the schema. In return, the
 * instantiations at the end decide which types can be used.
 */
#include "records/values.hpp"

#include "records/detail/schema.hpp"

#include <cstdint>
#include <vector>

namespace qv::records {

template <class T>
qv::Result<T, std::string> read_value(const nlohmann::json& value, FoundValues found) {
    return detail::read_value<T>(value, found);
}

template <class T>
std::string write_result(const T& value) {
    return detail::to_compact(value);
}

// These have to come after the definitions above. A new argument type needs a line of its own
// here, or its callers fail at link time.
template qv::Result<std::string, std::string> read_value(const nlohmann::json&, FoundValues);
template qv::Result<bool, std::string> read_value(const nlohmann::json&, FoundValues);
template qv::Result<std::vector<std::string>, std::string> read_value(const nlohmann::json&,
                                                                      FoundValues);
template qv::Result<ItemRecord, std::string> read_value(const nlohmann::json&, FoundValues);
template qv::Result<Meta, std::string> read_value(const nlohmann::json&, FoundValues);
template qv::Result<std::vector<ItemRecord>, std::string> read_value(const nlohmann::json&,
                                                                     FoundValues);

// A record and a list of it are separate types: `DuplicateGroup` can be answered only as a list,
// and `ItemRecord` both ways.
template std::string write_result(const bool&);
template std::string write_result(const std::uint64_t&);
template std::string write_result(const std::string&);
template std::string write_result(const ItemCount&);
template std::string write_result(const CreatedVault&);
template std::string write_result(const VaultStatus&);
template std::string write_result(const ItemRecord&);
template std::string write_result(const Meta&);
template std::string write_result(const AuditReport&);
template std::string write_result(const Attachment&);
template std::string write_result(const PairingInfo&);
template std::string write_result(const std::vector<ItemSummary>&);
template std::string write_result(const std::vector<ItemRecord>&);
template std::string write_result(const std::vector<DuplicateGroup>&);
template std::string write_result(const std::vector<ProfileInfo>&);
template std::string write_result(const std::vector<DeviceInfo>&);

}  // namespace qv::records
