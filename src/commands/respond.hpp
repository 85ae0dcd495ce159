// Turning a body's outcome into the answer of the call: on success the
// compact JSON text of the value, written by the records' writers (keys in
// declaration order, 64-bit numbers exact; null for a body that answers
// nothing); on failure the text for the user of the body's failure.
#pragma once

#include "records/values.hpp"
#include "records/wipe.hpp"
#include "vault/base/errors.hpp"
#include "vault/texts/failures.hpp"

#include <quorvane/result.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace qv::commands {

// ok: the JSON answer text; error: the text for the user.
using Outcome = Result<std::string, std::string>;

template <class T>
using BodyResult = Result<T, vault::Error>;

template <class T>
Outcome respond(BodyResult<T> result) {
    if (!result) {
        return fail(vault::error_text(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return std::string("null");
    } else {
        std::string text = records::write_result<T>(result.value());
        // An item or an import's preview is let go of here, its secrets
        // written into the answer.
        if constexpr (requires { records::wipe(result.value()); }) {
            records::wipe(result.value());
        }
        return text;
    }
}

}  // namespace qv::commands
