/*
 * Answers browser messages strictly one at a time, trying each candidate bridge file in turn and
 * turning failures into error replies.
 */
#include "host.hpp"

#include "bridge_file.hpp"
#include "frames.hpp"
#include "replies.hpp"

namespace qv::host {

std::string answer_message(std::string_view message, const Deadlines& deadlines) {
    const auto candidates = bridge_file_candidates();
    if (!candidates) {
        return error_reply(candidates.error());
    }
    std::string_view error = kNotRunning;
    for (const auto& candidate : *candidates) {
        auto reply = forward_to_bridge(candidate, message, deadlines);
        // An unusable reply ends the search here; the second file is not tried.
        if (reply && (reply->empty() || reply->size() > kMaxOutgoingFrame)) {
            return error_reply(kNoResponse);
        }
        if (reply) {
            return std::move(reply).value();
        }
        // A later failure replaces an earlier one, so a missing second file hides the first one's
        // error.
        error = reply.error();
    }
    return error_reply(error);
}

void host_main(int in, int out, const Deadlines& deadlines) {
    while (auto message = read_frame(in)) {
        if (!write_frame(out, answer_message(*message, deadlines))) {
            return;
        }
    }
}

}  // namespace qv::host
