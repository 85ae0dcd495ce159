// A log-out's SIGTERM, Ctrl-C's SIGINT and a closed terminal's SIGHUP end
// the program through its own shutdown, as "Quit" does: the event loop
// ends, aboutToQuit is heard (the clipboard's secret is cleared then), the
// commands already queued are finished. Without this the default action
// would end it on the spot.
#pragma once

namespace qv::shell {

// Installs the handlers; a signal that whoever started us set to be
// ignored stays ignored. Called once, early in main, before any thread.
// The event loop hears of a caught signal as soon as it runs.
void catch_end_signals();

// After the shutdown: when a signal asked for it, ends the process by that
// signal's default action, so that whoever sent it sees it ended so.
// Returns when no signal was caught.
void end_by_caught_signal();

}  // namespace qv::shell
