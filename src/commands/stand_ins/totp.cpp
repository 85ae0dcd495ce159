// TEMPORARY, tests only: stand-ins for vault-service bodies that are not on
// main yet, so that the command tests and qv-invoke link. Each file goes
// when the bodies of its header land.
#include "vault/totp.hpp"

namespace qv::vault {

Result<bool, std::string> totp_status(const Env&, const Profile&) {
    return qv::fail(std::string("stand-in: totp_status"));
}
Result<void, std::string> totp_enable(const Env&, const Profile&, const std::string&,
                                      const std::string&) {
    return qv::fail(std::string("stand-in: totp_enable"));
}
Result<bool, std::string> totp_check(const Env&, const Profile&, const std::string&) {
    return qv::fail(std::string("stand-in: totp_check"));
}
Result<void, std::string> totp_disable(const Env&, const Profile&) {
    return qv::fail(std::string("stand-in: totp_disable"));
}

}  // namespace qv::vault
