#include "shell/core/engine_switches.hpp"

#include <algorithm>
#include <cctype>

namespace qv::shell {

bool is_engine_debugging_switch(std::string_view arg) {
    // Quotes are dropped by the engine's reading of its variable wherever
    // they stand, and the match ignores case, so no spelling the engine
    // might still take slips past.
    std::string folded;
    folded.reserve(arg.size());
    for (const char c : arg) {
        if (c != '"') {
            folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return folded.find("remote-debugging") != std::string::npos;
}

std::vector<std::string> split_engine_flags(std::string_view flags) {
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false;
    bool in_arg = false;
    for (const char c : flags) {
        if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (c == ' ' && !quoted) {
            if (in_arg) {
                args.push_back(std::move(arg));
                arg.clear();
                in_arg = false;
            }
        } else {
            arg.push_back(c);
            in_arg = true;
        }
    }
    if (!arg.empty()) {
        args.push_back(std::move(arg));
    }
    return args;
}

KeptFlags without_debugging_flags(std::string_view flags) {
    KeptFlags kept;
    for (std::string& arg : split_engine_flags(flags)) {
        if (arg.empty()) {
            continue;  // names no switch
        }
        if (is_engine_debugging_switch(arg)) {
            kept.dropped.push_back(std::move(arg));
            continue;
        }
        if (!kept.flags.empty()) {
            kept.flags.push_back(' ');
        }
        // A switch holds no quote once read, so quoting one with a space in
        // it is the whole of writing it back.
        const bool spaced = arg.find(' ') != std::string::npos;
        if (spaced) {
            kept.flags.push_back('"');
        }
        kept.flags += arg;
        if (spaced) {
            kept.flags.push_back('"');
        }
    }
    return kept;
}

}  // namespace qv::shell
