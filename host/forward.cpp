#include "forward.hpp"

#include "bridge_file.hpp"
#include "listener.hpp"
#include "net/deadline_io.hpp"
#include "replies.hpp"
#include "text.hpp"

namespace qv::host {

Result<std::string, std::string_view> forward_to_bridge(const std::filesystem::path& bridge_file,
                                                        std::string_view message,
                                                        const Deadlines& deadlines) {
    auto text = read_bridge_file(bridge_file);
    if (!text) {
        return text.failure();
    }
    auto address = parse_bridge_file(*text);
    if (!address) {
        return address.failure();
    }
    auto stream =
        net::TcpStream::connect("127.0.0.1", address->port, net::deadline_in(deadlines.connect));
    // Checked once connected, so the listener looked at is the one that
    // took the connection; nothing has been sent to it yet.
    if (!stream || !listener_is_ours(address->port)) {
        return fail(kNotRunning);
    }

    // One write, so the request goes out in as few segments as it fits.
    std::string request;
    request.reserve(address->token.size() + message.size() + 2);
    request.append(address->token).append(1, '\n').append(message).append(1, '\n');
    if (!stream->write(request, net::deadline_in(deadlines.send))) {
        return fail(kLostConnection);
    }

    auto line = stream->read_line(kMaxReply, net::deadline_in(deadlines.receive));
    if (!line || !is_valid_utf8(line->text)) {
        return fail(kNoResponse);
    }
    return std::string(trim_white_space_end(line->text));
}

}  // namespace qv::host
