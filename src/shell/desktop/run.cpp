#include <pthread.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bridge/state.hpp"
#include "commands/dispatcher.hpp"
#include "shell/core/app_context.hpp"
#include "shell/core/assets.hpp"
#include "shell/desktop/program.hpp"
#include "shell/framework/clipboard_plugin.hpp"
#include "shell/framework/dialog_plugin.hpp"
#include "shell/framework/http_plugin.hpp"
#include "shell/framework/opener_plugin.hpp"
#include "shell/framework/process_plugin.hpp"
#include "shell/framework/seams.hpp"
#include "shell/framework/updater_plugin.hpp"
#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"

namespace qv::shell {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;

QtMessageHandler g_previous_handler = nullptr;

// Qt's own fatal messages end start-up (and the program) like ours do.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(kFatalExit);
    }
    if (g_previous_handler != nullptr) {
        g_previous_handler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    }
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kFatalExit);
}

struct ContextJob {
    std::string_view support_origin;
    std::string_view update_endpoint;
    std::optional<AppContext> context;
};

void* build_context_on_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    Result<AppContext, std::string> built =
        build_app_context(embedded_front_end(), job->support_origin, job->update_endpoint);
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        fatal("the generated application context failed during its creation");
    }
    job->context = std::move(built).value();
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, and
// joined before the event loop starts.
AppContext build_context(std::string_view support_origin, std::string_view update_endpoint) {
    ContextJob job{support_origin, update_endpoint, std::nullopt};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
        pthread_create(&thread, &attr, build_context_on_thread, &job) != 0) {
        fatal("failed to spawn the thread with an 8 MiB stack that builds the application context");
    }
    pthread_attr_destroy(&attr);
    pthread_setname_np(thread, "gen-app-context");
    if (pthread_join(thread, nullptr) != 0 || !job.context) {
        fatal("the generated application context failed during its creation");
    }
    return std::move(*job.context);
}

std::string_view support_origin() {
    // The harness points the support service at a server of its own.
    if (const char* origin = seams::support_origin(); origin != nullptr) {
        return origin;
    }
    return configured_support_origin();
}

std::string_view update_endpoint() {
    // And the release store at one of its own.
    if (const char* endpoint = seams::update_endpoint(); endpoint != nullptr) {
        return endpoint;
    }
    return configured_update_endpoint();
}

}  // namespace

int run(int argc, char** argv) {
    g_previous_handler = qInstallMessageHandler(on_qt_message);

    AppBuilder builder;
    builder.plugin(opener_plugin())
        .plugin(dialog_plugin())
        .plugin(process_plugin())
        .plugin(updater_plugin())
        .plugin(http_plugin())
        .plugin(clipboard_plugin());

    // Managed state, in this order: no vault unlocked, no path, integration
    // off until set-up reads the flag.
    builder.manage<vault::Session>();
    builder.manage<vault::ActivePath>();
    builder.manage<bridge::BridgeState>();
    builder.manage<sync_host::PairState>();  // no devices, no data folder yet
    // What the sync host's threads borrow from the program; set-up fills it
    // before it starts them.
    builder.manage<sync_host::AppHandle>();
    //
    // What the command bodies take from their surroundings: this user's data
    // folder, the clock and the system's cost. Kept like the states, for the
    // life of the process.
    builder.manage<vault::Env>(vault::Env::system());
    // Where the host program lies and where the browsers look for it.
    builder.manage<bridge::HostPlaces>(bridge::HostPlaces::system());

    auto* const commands_context = new commands::Context{
        builder.state<vault::Env>(),          builder.state<vault::Session>(),
        builder.state<vault::ActivePath>(),   builder.state<bridge::BridgeState>(),
        builder.state<bridge::HostPlaces>(),  builder.state<sync_host::PairState>(),
        builder.state<sync_host::AppHandle>()};
    CommandHandler handler = [commands_context](const std::string& name, const std::string& args) {
        const commands::AnswerView answer =
            commands::dispatch_or_not_found(*commands_context, name, args);
        CommandAnswer passed{answer.ok, answer.body,
                             [commands_context] { commands::wipe_answer(*commands_context); },
                             answer.cached};
        if (answer.after_read != nullptr) {
            passed.after_read = answer.after_read;
        }
        return passed;
    };
    handler = record_commands(std::move(handler));
    // "Lock vault" in the tray locks in the program itself, so a page that
    // does not answer "tray-lock" cannot keep the vault open.
    set_tray_lock_hook([commands_context](Application&) {
        vault::lock_vault(commands_context->session, commands_context->active);
    });

    builder.setup(setup).on_window_event(on_window_event).invoke_handler(std::move(handler));
    // The picker's profiles come with the page, so its first frame is whole.
    builder.start_data(
        [&env = builder.state<vault::Env>()] { return commands::start_page_data(env); });

    AppContext context = build_context(support_origin(), update_endpoint());

    Result<int, std::string> ran = builder.run(std::move(context), argc, argv);
    if (!ran) {
        fatal("running the application failed:\n" + ran.error());
    }
    return ran.value();
}

}  // namespace qv::shell
