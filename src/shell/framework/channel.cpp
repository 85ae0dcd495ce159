#include "shell/framework/channel.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <quorvane/crypto/secret.hpp>

#include "commands/texts.hpp"
#include "shell/core/cached_answers.hpp"
#include "shell/core/facility_grant.hpp"
#include "shell/core/url_scope.hpp"
#include "shell/framework/application.hpp"
#include "shell/framework/main_window.hpp"
#include "shell/framework/seams.hpp"

namespace qv::shell {

namespace {

// From about this size on, one fetch of the bytes costs the page less than
// the channel's text conversions and its JSON inside JSON; below it the
// fetch's extra round trip costs more than it saves (measured through the
// page: even at 130 KB, clearly ahead at 2.6 MB).
constexpr std::size_t kCachedFrom = std::size_t{256} << 10;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QJsonObject object_of(const QString& args) {
    const QJsonDocument doc = QJsonDocument::fromJson(args.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// A command's answer on its way from the command thread to the page: the
// bytes it lies in, shared and wiped by their last holder.
struct Answered {
    bool ok = false;
    std::string_view body;
    std::shared_ptr<const std::string> bytes;
    std::function<void()> after_read{};
};

// The bytes of an answer, shared once more: when this share ends, the work
// the answer left is queued behind the commands. It ends once the page has
// fetched a held answer (the device reading it goes with its request) or the
// answer expired unfetched, or once a reply with it has been sent, on
// whichever thread that is; once the queue has ended, the work is dropped.
std::shared_ptr<const std::string> after_read_of(std::shared_ptr<const std::string> bytes,
                                                 std::function<void()> after_read,
                                                 CommandQueue::Handle queue) {
    class Watch {
    public:
        Watch(std::shared_ptr<const std::string> bytes, std::function<void()> after_read,
              CommandQueue::Handle queue)
            : m_bytes(std::move(bytes)),
              m_after_read(std::move(after_read)),
              m_queue(std::move(queue)) {}
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() {
            try {
                m_queue.post(std::move(m_after_read));
            } catch (const std::exception&) {
                // Not queued (out of memory): left undone.
            }
        }

    private:
        const std::shared_ptr<const std::string> m_bytes;
        std::function<void()> m_after_read;
        const CommandQueue::Handle m_queue;
    };
    const std::string* text = bytes.get();
    auto watch = std::make_shared<Watch>(std::move(bytes), std::move(after_read), std::move(queue));
    return {std::move(watch), text};
}

// Runs on the command thread. The handler's own buffer is handed back (and
// wiped) before the answer leaves, since the next command reuses it; a kept
// listing travels as it is.
Answered answer_of(Application& app, const std::string& command, const std::string& request) {
    try {
        const CommandAnswer answer = app.run_command(command, request);
        struct Done {
            const std::function<void()>& done;
            ~Done() {
                if (done) {
                    done();
                }
            }
        } const hand_back{answer.done};
        Answered answered{answer.ok, answer.body, answer.cached, answer.after_read};
        if (!answered.bytes) {
            answered.bytes = crypto::shared_wiped(std::string(answer.body));
            answered.body = *answered.bytes;
        }
        return answered;
    } catch (const std::exception& e) {
        // Nothing may unwind into the queue; the page gets a text.
        std::shared_ptr<const std::string> text =
            crypto::shared_wiped(commands::texts::command_failed(e.what()));
        return {false, *text, text};
    }
}

}  // namespace

CommandChannel::CommandChannel(Application& app, MainWindow& window)
    : QObject(&window), m_app(app), m_window(window) {}

void CommandChannel::send_answer(int id, std::string_view json,
                                 std::shared_ptr<const std::string> bytes) {
    if (json.size() >= kCachedFrom) {
        CachedAnswers& held = m_app.cached_answers();
        // Held as they are: a fresh copy of megabytes costs more in page
        // faults than the work that wrote them. Shared, not moved: should
        // there be no room, `json` still lies in them below.
        const std::optional<std::string> token = held.hold(bytes, CachedAnswers::Clock::now());
        if (token) {
            // An answer the page never fetches is let go when it expires,
            // not only when the next one comes.
            const auto lifetime =
                std::chrono::duration_cast<std::chrono::milliseconds>(held.limits().lifetime);
            QTimer::singleShot(lifetime + std::chrono::milliseconds(50), this, [this] {
                m_app.cached_answers().sweep(CachedAnswers::Clock::now());
            });
            emit this->held(
                id, QString::fromLatin1(token->data(), static_cast<qsizetype>(token->size())));
            return;
        }
    }
    emit reply(id, true, QString::fromUtf8(json.data(), static_cast<qsizetype>(json.size())));
}

void CommandChannel::call(int id, const QString& name, const QString& args) {
    const Reply reply(this, id);
    const std::string command = name.toStdString();
    // The page is asked where it is at the moment of the call: navigation
    // away is refused, but this check does not rely on that.
    const bool local = is_local_page(m_window.label(), m_window.page_url());
    try {
        if (const Facility* seam = seams::facility(command)) {
            if (!local) {
                reply.reject(text(not_allowed_text(command)));
                return;
            }
            (*seam)(m_app, object_of(args), reply);
            return;
        }
        if (is_facility_name(command)) {
            switch (facility_access(command, m_window.label(), local)) {
                case Access::NotFound:
                    reply.reject(text(not_found_text(command)));
                    return;
                case Access::NotAllowed:
                    reply.reject(text(not_allowed_text(command)));
                    return;
                case Access::Allowed:
                    break;
            }
            const Facility* facility = m_app.facility(command);
            if (facility == nullptr) {
                reply.reject(text(not_found_text(command)));
                return;
            }
            (*facility)(m_app, object_of(args), reply);
            return;
        }
        if (!local) {
            reply.reject(text(not_allowed_text(command)));
            return;
        }
        // The request may hold a password or a recovery key: wiped by its
        // last holder, whichever path it takes.
        std::shared_ptr<const std::string> request = crypto::shared_wiped(args.toStdString());
        m_app.in_order([this, reply, command, request = std::move(request),
                        queue = m_app.in_order_handle()] {
            Answered answered = answer_of(m_app, command, *request);
            if (answered.ok && answered.after_read) {
                answered.bytes =
                    after_read_of(std::move(answered.bytes), std::move(answered.after_read), queue);
            }
            // Only the window's thread talks to the page.
            QMetaObject::invokeMethod(
                this,
                [reply, answered = std::move(answered)] {
                    if (answered.ok) {
                        reply.resolve_json(answered.body, answered.bytes);
                    } else {
                        reply.reject(QString::fromUtf8(
                            answered.body.data(), static_cast<qsizetype>(answered.body.size())));
                    }
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        // Nothing may unwind into the event loop; the page gets a text.
        reply.reject(text(commands::texts::command_failed(e.what())));
    }
}

}  // namespace qv::shell
