// The one seam between the shell and the application's commands: a page
// call arrives as a name and the JSON text of its arguments and leaves as
// an answer. The shell never looks inside either.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv::shell {

struct CommandAnswer {
    bool ok = false;
    // ok: the compact JSON text of the result; otherwise the error text for
    // the user, handed to the page unchanged. It lies in the handler's own
    // buffer, so that a large answer is not copied on its way.
    std::string_view body;
    // Called once the body has been passed on: the handler wipes its buffer.
    // May be empty.
    std::function<void()> done;
    // When set, the bytes the body lies in, shared by their owner (a cached
    // listing): a large answer may be held for the page as it is, past the
    // call, instead of copied.
    std::shared_ptr<const std::string> cached;
    // When set, work the answer leaves behind for once the page has it: run
    // on the commands' thread behind whatever is queued by then, never
    // beside a command or while the page is still reading a held answer.
    std::function<void()> after_read{};
};

using CommandHandler =
    std::function<CommandAnswer(const std::string& name, const std::string& args_json)>;

}  // namespace qv::shell
