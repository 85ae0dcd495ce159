// The webview engine opens a debugging endpoint when its variables or
// switches ask for one, and that endpoint hands the unlocked vault to
// anyone on this computer who connects. Only the test build, which the
// end-to-end harness drives through it, keeps them.
#pragma once

namespace qv::shell {

// The seam: false in desktop (no_seams.cpp), true in desktop-e2e.
bool keeps_webview_debugging();

// Unless the seam keeps them, takes the debugging variable, the debugging
// switches of the engine's flags variable and those of the command line
// (argc and argv are shortened in place) away before the engine can read
// them, and says so once on standard error. Called before anything else
// runs, while the process has one thread.
void drop_webview_debugging(int& argc, char** argv);

}  // namespace qv::shell
