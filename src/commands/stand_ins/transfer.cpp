// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/transfer.hpp"

namespace qv::vault {

Result<void, std::string> export_encrypted(Session&, const std::string&) {
    return qv::fail(std::string("stand-in: export_encrypted"));
}
Result<void, std::string> export_plaintext(Session&, const std::string&, const std::string&) {
    return qv::fail(std::string("stand-in: export_plaintext"));
}
Result<std::vector<records::ItemRecord>, std::string> preview_import(const std::string&,
                                                                     const std::string&) {
    return qv::fail(std::string("stand-in: preview_import"));
}
Result<std::uint64_t, std::string> import_items(const Env&, Session&, ActivePath&,
                                                const std::string&, const std::string&) {
    return qv::fail(std::string("stand-in: import_items"));
}
Result<std::uint64_t, std::string> commit_import(const Env&, Session&, ActivePath&,
                                                 std::vector<records::ItemRecord>) {
    return qv::fail(std::string("stand-in: commit_import"));
}

}  // namespace qv::vault
