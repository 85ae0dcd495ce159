// The one seam between the shell and the application's commands: a page
// call arrives as a name and the JSON text of its arguments and leaves as
// an answer. The shell never looks inside either.
#pragma once

#include <functional>
#include <string>

namespace qv::shell {

struct CommandAnswer {
    bool ok = false;
    // ok: the compact JSON text of the result; otherwise the error text for
    // the user, handed to the page unchanged.
    std::string body;
};

using CommandHandler =
    std::function<CommandAnswer(const std::string& name, const std::string& args_json)>;

}  // namespace qv::shell
