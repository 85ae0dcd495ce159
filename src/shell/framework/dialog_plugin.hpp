// The system's file and message dialogs for the page, which the test build
// answers from a script instead of showing them.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "dialog.open", "dialog.save", "dialog.message" and
// "dialog.confirm": each opens its dialog over the main window and answers
// once it closes.
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace qv::shell
