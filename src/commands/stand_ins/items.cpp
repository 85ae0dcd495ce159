// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/items.hpp"

namespace qv::vault {

Result<std::vector<records::ItemSummary>, std::string> list_items(Session&) {
    return qv::fail(std::string("stand-in: list_items"));
}
Result<records::ItemRecord, std::string> get_item(Session&, const std::string&) {
    return qv::fail(std::string("stand-in: get_item"));
}
Result<std::string, std::string> save_item(const Env&, Session&, ActivePath&,
                                           const std::optional<std::string>&, records::ItemRecord) {
    return qv::fail(std::string("stand-in: save_item"));
}
Result<void, std::string> delete_item(const Env&, Session&, ActivePath&, const std::string&) {
    return qv::fail(std::string("stand-in: delete_item"));
}
Result<void, std::string> set_archived(const Env&, Session&, ActivePath&, const std::string&,
                                       bool) {
    return qv::fail(std::string("stand-in: set_archived"));
}
Result<std::uint64_t, std::string> move_items(const Env&, Session&, ActivePath&,
                                              const std::vector<std::string>&, const std::string&) {
    return qv::fail(std::string("stand-in: move_items"));
}

}  // namespace qv::vault
