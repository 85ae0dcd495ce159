// What the test build of the program does otherwise, behind these few
// calls: desktop links desktop/no_seams.cpp, which changes nothing, and
// desktop-e2e links desktop/e2e_seams.cpp instead, so that the rest of the
// shell is compiled once for both.
#pragma once

#include <QJsonValue>

#include <optional>
#include <string_view>

#include "shell/framework/application.hpp"

namespace qv::shell::seams {

// The harness's stand-ins for build settings and surroundings, each from
// an environment variable of the test build; nullptr in the shipped program.
const char* support_origin();     // QV_E2E_SUPPORT_ORIGIN
const char* update_endpoint();    // QV_E2E_UPDATE_ENDPOINT
const char* update_public_key();  // QV_E2E_UPDATE_PUBLIC_KEY
const char* program_file();       // QV_E2E_PROGRAM_FILE, the copy an update replaces
const char* ca_file();            // QV_E2E_CA_FILE, a root its servers' certificates chain to

// A facility that exists for the harness only, or nullptr.
const Facility* facility(std::string_view name);

// The next scripted answer of a native dialog, given in place of showing it.
std::optional<QJsonValue> dialog_answer();

}  // namespace qv::shell::seams
