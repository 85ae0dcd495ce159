// A body's failure in the tests as the user reads it: compared with and
// printed as the words the commands answer with, so that a test of a body
// checks the very text the page shows.
#pragma once

#include "vault/base/errors.hpp"
#include "vault/texts/failures.hpp"

#include <ostream>
#include <string>
#include <string_view>

namespace qv::vault {

inline std::string said(const Error& error) {
    return error_text(error);
}

inline bool operator==(const Error& error, std::string_view text) {
    return said(error) == text;
}

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << said(error);
}

}  // namespace qv::vault
