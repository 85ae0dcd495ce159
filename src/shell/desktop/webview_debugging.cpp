#include "shell/desktop/webview_debugging.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/core/engine_switches.hpp"

namespace qv::shell {

void drop_webview_debugging(int& argc, char** argv) {
    if (keeps_webview_debugging()) {
        return;
    }
    std::vector<std::string> dropped;
    const std::string debugging(kEngineDebuggingVariable);
    if (std::getenv(debugging.c_str()) != nullptr) {
        unsetenv(debugging.c_str());
        dropped.push_back(debugging);
    }
    const std::string flags_name(kEngineFlagsVariable);
    if (const char* flags = std::getenv(flags_name.c_str()); flags != nullptr) {
        KeptFlags kept = without_debugging_flags(flags);
        if (!kept.dropped.empty()) {
            // Still set when nothing is left: a set variable is what makes
            // the engine pass over the command line's switches.
            setenv(flags_name.c_str(), kept.flags.c_str(), 1);
            for (std::string& arg : kept.dropped) {
                dropped.push_back(std::move(arg));
            }
        }
    }
    // The engine takes switches from the command line after
    // "--webEngineArgs"; the program takes none of its own, so any argument
    // that names debugging goes, wherever it stands.
    if (argc > 1) {
        int out = 1;
        for (int in = 1; in < argc; ++in) {
            if (is_engine_debugging_switch(argv[in])) {
                dropped.emplace_back(argv[in]);
            } else {
                argv[out++] = argv[in];
            }
        }
        argc = out;
        argv[argc] = nullptr;
    }

    if (dropped.empty()) {
        return;
    }
    std::string said;
    for (const std::string& what : dropped) {
        said += said.empty() ? "" : ", ";
        said += what;
    }
    std::fprintf(stderr, "the webview's debugging is left to the test build: ignoring %s\n",
                 said.c_str());
    std::fflush(stderr);
}

}  // namespace qv::shell
