// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/lifecycle.hpp"

namespace qv::vault {

Result<records::VaultStatus, std::string> vault_status(const Env&, const Profile&) {
    return qv::fail(std::string("stand-in: vault_status"));
}
Result<records::CreatedVault, std::string> create_vault(const Env&, Session&, ActivePath&,
                                                        const Profile&, const std::string&) {
    return qv::fail(std::string("stand-in: create_vault"));
}
Result<records::ItemCount, std::string> unlock_vault(const Env&, Session&, ActivePath&,
                                                     const Profile&, const std::string&) {
    return qv::fail(std::string("stand-in: unlock_vault"));
}
Result<void, std::string> reset_vault(const Env&, Session&, ActivePath&, const Profile&) {
    return qv::fail(std::string("stand-in: reset_vault"));
}
Result<records::ItemCount, std::string> dev_unlock(const Env&, Session&, ActivePath&) {
    return qv::fail(std::string("stand-in: dev_unlock"));
}

}  // namespace qv::vault
