#include <sys/resource.h>

#include "net/deadline_io.hpp"
#include "shell/desktop/program.hpp"
#include "shell/desktop/webview_debugging.hpp"
#include "shell/framework/end_signals.hpp"

// desktop_main: the process entry.
int main(int argc, char** argv) {
    // A password manager's memory must never land on disk in a core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // A client of the bridge that goes away mid-reply must not end the
    // program.
    qv::net::ignore_sigpipe();
    // Before the framework reads its variables and switches, and before any
    // thread starts.
    qv::shell::drop_webview_debugging(argc, argv);
    qv::shell::catch_end_signals();
    const int code = qv::shell::run(argc, argv);
    qv::shell::end_by_caught_signal();
    return code;
}
