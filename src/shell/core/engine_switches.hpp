// The webview engine's own switches that open its debugging endpoint, which
// answers anyone who can reach it, without a password: the shipped program
// drops them before the engine starts (desktop/webview_debugging.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// The variable the engine reads its debugging address from.
inline constexpr std::string_view kEngineDebuggingVariable = "QTWEBENGINE_REMOTE_DEBUGGING";
// The variable of extra engine switches; when set, the engine reads it in
// place of the switches after "--webEngineArgs" on the command line.
inline constexpr std::string_view kEngineFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

// Whether a switch, as the engine will read it, concerns its debugging
// endpoint: a port, a pipe or the address either listens on, with one dash
// or two. Errs on the side of dropping: any argument that names it counts.
bool is_engine_debugging_switch(std::string_view arg);

// The engine's reading of its flags variable: split at spaces, a quote
// opening or closing a stretch in which spaces belong to the switch, the
// quotes themselves left out.
std::vector<std::string> split_engine_flags(std::string_view flags);

struct KeptFlags {
    std::string flags;                 // for the variable, read back as the kept switches
    std::vector<std::string> dropped;  // the debugging switches, as the engine read them
};

// The flags variable without its debugging switches, written so that the
// engine reads back exactly the switches kept.
KeptFlags without_debugging_flags(std::string_view flags);

}  // namespace qv::shell
