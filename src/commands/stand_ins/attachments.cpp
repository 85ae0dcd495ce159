// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/attachments.hpp"

namespace qv::vault {

Result<records::Attachment, std::string> add_attachment(const Env&, Session&, ActivePath&,
                                                        const std::string&, const std::string&,
                                                        const std::string&) {
    return qv::fail(std::string("stand-in: add_attachment"));
}
Result<std::string, std::string> get_attachment(Session&, const std::string&) {
    return qv::fail(std::string("stand-in: get_attachment"));
}
Result<void, std::string> save_attachment(Session&, const std::string&, const std::string&) {
    return qv::fail(std::string("stand-in: save_attachment"));
}
Result<void, std::string> remove_attachment(const Env&, Session&, ActivePath&, const std::string&,
                                            const std::string&) {
    return qv::fail(std::string("stand-in: remove_attachment"));
}

}  // namespace qv::vault
