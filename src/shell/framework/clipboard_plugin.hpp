// The system clipboard for the page. The webview's own clipboard interface
// needs the page focused and a fresh click, so a copied secret could not be
// cleared from a timer, nor while the user works in another window.
#pragma once

#include <memory>

#include "shell/framework/application.hpp"

namespace qv::shell {

// Registers "clipboard.write_text" {text, clearAfterMs?}: puts the text on
// the clipboard; the empty text clears it. With clearAfterMs the text is a
// secret that the page clears after that long: the program keeps it (wiped
// when it goes) and takes it off the clipboard itself, if the clipboard
// still holds it, a little after then (the page's timer may be gone with
// its render process) and when the program ends.
std::unique_ptr<Plugin> clipboard_plugin();

}  // namespace qv::shell
