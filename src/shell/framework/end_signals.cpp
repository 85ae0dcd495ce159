#include "shell/framework/end_signals.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace qv::shell {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's only way to the event loop: it writes the signal's number
// into the pipe, which the loop watches.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_caught{0};

extern "C" void on_end_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    if (g_caught.compare_exchange_strong(none, signal_number)) {
        const auto byte = static_cast<unsigned char>(signal_number);
        (void)!::write(g_pipe[1], &byte, 1);
    } else {
        // A second one while the first one's shutdown runs: whoever sends
        // it will not wait, so the default action ends the program now.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    errno = saved_errno;
}

// Runs when the application object is made, so that the loop watches the
// pipe from its first turn.
void watch_end_signals() {
    if (g_pipe[0] < 0) {
        return;
    }
    auto* notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        unsigned char byte = 0;
        if (::read(g_pipe[0], &byte, 1) == 1) {
            notifier->setEnabled(false);
            QCoreApplication::exit(128 + byte);
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_end_signals)

void catch_end_signals() {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("no pipe for the end signals; they end the program at once");
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    for (const int signal_number : kEndSignals) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction caught {};
        caught.sa_handler = on_end_signal;
        sigemptyset(&caught.sa_mask);
        caught.sa_flags = SA_RESTART;
        sigaction(signal_number, &caught, nullptr);
    }
}

void end_by_caught_signal() {
    const int signal_number = g_caught.load();
    if (signal_number == 0) {
        return;
    }
    std::fflush(nullptr);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace qv::shell
