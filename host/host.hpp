// The host's loop: one frame from the browser, one answer back, until the
// browser's side ends.
#pragma once

#include "forward.hpp"

#include <string>
#include <string_view>

namespace qv::host {

// The answer to one message: the reply of the first bridge.txt that leads
// to the program, else the error object of the last one tried. A reply no
// browser would pass on to the extension, an empty one (the program closes
// without a word on a token it does not know) or one over
// kMaxOutgoingFrame, is answered as no response, so the extension's caller
// always hears back and the host lives on.
std::string answer_message(std::string_view message, const Deadlines& deadlines);

// Reads frames from `in` and writes their answers to `out` until the input
// ends, a frame is out of bounds or the output fails.
void host_main(int in, int out, const Deadlines& deadlines);

}  // namespace qv::host
