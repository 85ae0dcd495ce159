// The system clipboard for the page. The webview's own clipboard interface
// needs the page focused and a fresh click, so a copied secret could not be
// cleared from a timer, nor while the user works in another window.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "clipboard.write_text" {text}: puts the text on the clipboard;
// the empty text clears it.
std::unique_ptr<Plugin> clipboard_plugin();

}  // namespace qv::shell
