// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/meta.hpp"

namespace qv::vault {

Result<records::Meta, std::string> get_meta(Session&) {
    return qv::fail(std::string("stand-in: get_meta"));
}
Result<void, std::string> save_meta(const Env&, Session&, ActivePath&, records::Meta) {
    return qv::fail(std::string("stand-in: save_meta"));
}
Result<void, std::string> remove_entry(const Env&, Session&, ActivePath&, const std::string&) {
    return qv::fail(std::string("stand-in: remove_entry"));
}

}  // namespace qv::vault
