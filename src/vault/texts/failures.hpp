// The words for the user of every failure of the vault service, exactly as
// the front end shows them. The bodies fail with kinds; the commands, and the
// browser bridge for the failures of the bodies' steps it shares, answer with
// these texts.
#pragma once

#include "vault/base/errors.hpp"

#include <string>

namespace qv::vault {

std::string error_text(const Error& error);

}  // namespace qv::vault
