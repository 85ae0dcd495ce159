// The connection gate's unproven side: every connection it has accepted and
// not yet handed on, oldest first. Each reads its first message and is
// judged; a proven one goes to the workers, a refused one is closed cleanly
// (its stages are in gate_refusal.cpp). Runs on the gate's one thread,
// except count(). Private to the gate.
#pragma once

#include "net/connection_gate.hpp"
#include "net/gate_workers.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace qv::net::gate {

// One connection that has not proven itself yet, or has been refused and
// is being closed.
struct Unproven {
    explicit Unproven(boost::asio::io_context& ioc) : socket(ioc), timer(ioc) {}

    enum class Stage {
        First,   // reading the first message
        Drop,    // refused: dropping what the judge said to drop
        Hold,    // refused: the reply waits
        Finish,  // refused: the reply is out, waiting for the peer's end
    };

    boost::asio::ip::tcp::socket socket;
    boost::asio::steady_timer timer;
    std::string peer = "?";
    std::string address;
    std::string bytes;  // the first message as it arrives
    IoClock::time_point accepted;
    Stage stage = Stage::First;
    bool open = true;
    bool at_end = false;
    unsigned timer_generation = 0;
    std::uint32_t line_ends_to_drop = 0;
    std::uint64_t dropped = 0;
    std::uint64_t drop_max = 0;
    std::chrono::milliseconds hold{0};
    std::string reply;
    std::list<std::shared_ptr<Unproven>>::iterator place;
};

using UnprovenPtr = std::shared_ptr<Unproven>;

class UnprovenConnections final {
public:
    using Judge = std::function<Verdict(const Arrival&)>;
    using End =
        std::function<void(const std::string& peer, const std::string& address, UnprovenEnd)>;

    UnprovenConnections(boost::asio::io_context& ioc, FirstMessage first, const GateLimits& limits,
                        Judge judge, End end, std::shared_ptr<Workers> workers)
        : m_ioc(ioc),
          m_first(first),
          m_limits(limits),
          m_judge(std::move(judge)),
          m_end(std::move(end)),
          m_workers(std::move(workers)) {}

    // Takes a connection just accepted; over the cap the oldest is closed.
    void admit(boost::asio::ip::tcp::socket socket);
    bool empty() const noexcept { return m_list.empty(); }
    void evict_oldest();
    // Closes every one, without telling the end handler.
    void close_all();
    // Open now; from any thread.
    std::size_t count() const noexcept { return m_count.load(); }

private:
    // What every stage shares: a deadline, a wait for bytes, a read that does
    // not wait, the close.
    void arm(const UnprovenPtr& c, IoClock::time_point at);
    void wait_readable(const UnprovenPtr& c);
    std::size_t read_now(const UnprovenPtr& c, std::size_t most, boost::system::error_code& ec);
    void close(const UnprovenPtr& c);
    void end(UnprovenPtr c, UnprovenEnd why);

    // The first message.
    void read_first(const UnprovenPtr& c);
    void judge(const UnprovenPtr& c);
    void hand_over(const UnprovenPtr& c, std::string message, std::string rest);

    // A refused connection, until its clean close (gate_refusal.cpp).
    void refuse(const UnprovenPtr& c, const Verdict& verdict, std::string_view rest, bool too_long);
    void drop(const UnprovenPtr& c);
    void dropped_enough(const UnprovenPtr& c);
    void send_reply(const UnprovenPtr& c);
    void drain(const UnprovenPtr& c);

    // One read buffer for every unproven connection: they are all read on
    // the gate's one thread, each read handled before the next begins.
    static constexpr std::size_t kScratchSize = 64 * 1024;

    boost::asio::io_context& m_ioc;
    const FirstMessage m_first;
    const GateLimits& m_limits;
    const Judge m_judge;
    const End m_end;
    const std::shared_ptr<Workers> m_workers;
    // Oldest first.
    std::list<UnprovenPtr> m_list;
    std::atomic<std::size_t> m_count{0};
    std::array<char, kScratchSize> m_scratch{};
};

}  // namespace qv::net::gate
