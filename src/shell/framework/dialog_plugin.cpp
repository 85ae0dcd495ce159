/*
 * Shows Qt's file and message dialogs for the page and turns the way each one closed into a JSON
 * answer. Each request first asks for a scripted answer; without one, a dialog is built over the
 * main window, connected to its finished signal and opened without blocking. The handler therefore
 * returns while the dialog is still showing, and the Reply copied into the signal's lambda carries
 * the answer later. The plugin keeps no state: each dialog is made on the heap and deletes itself
 * once closed.
 */
#include "shell/framework/dialog_plugin.hpp"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <optional>

#include "shell/framework/main_window.hpp"
#include "shell/framework/seams.hpp"

namespace qv::shell {

namespace {

// The dialogs get this widget as parent, which makes open() block input to that window alone and
// ties their lifetime to it.
QWidget* dialog_parent(Application& app) {
    return app.window(kMainWindow);
}

// "Images (*.png *.jpg)" for each {name, extensions} filter.
QStringList name_filters(const QJsonObject& args) {
    QStringList filters;
    // A missing "filters", or one that is no array, reads as an empty array, so the result is an
    // empty list.
    for (const QJsonValue& f : args.value(QStringLiteral("filters")).toArray()) {
        const QJsonObject filter = f.toObject();
        QStringList patterns;
        for (const QJsonValue& ext : filter.value(QStringLiteral("extensions")).toArray()) {
            patterns << QStringLiteral("*.") + ext.toString();
        }
        // A filter without extensions is dropped, since its parentheses would hold no pattern.
        if (!patterns.isEmpty()) {
            filters << filter.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
                           patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
        }
    }
    return filters;
}

class DialogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "dialog"; }
    void init(Application& app) override {
        app.register_facility(
            "dialog.open", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QFileDialog* dialog = file_dialog(a, args);
                const bool multiple = args.value(QStringLiteral("multiple")).toBool();
                // "directory" decides over "multiple" what can be picked, but "multiple" still
                // shapes the answer: with both set, one chosen folder comes back as an array of
                // one.
                if (args.value(QStringLiteral("directory")).toBool()) {
                    dialog->setFileMode(QFileDialog::Directory);
                } else {
                    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
                }
                finish_file_dialog(dialog, reply, multiple);
            });
        app.register_facility("dialog.save",
                              [](Application& a, const QJsonObject& args, const Reply& reply) {
                                  if (answer_from_script(reply)) {
                                      return;
                                  }
                                  QFileDialog* dialog = file_dialog(a, args);
                                  dialog->setAcceptMode(QFileDialog::AcceptSave);
                                  dialog->setFileMode(QFileDialog::AnyFile);
                                  // A save names one file, so the answer is a plain string and not
                                  // an array.
                                  finish_file_dialog(dialog, reply, false);
                              });
        app.register_facility(
            "dialog.message", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QMessageBox* box = message_box(a, args, QMessageBox::Ok);
                // However the box is closed, finished is emitted, so the page gets its null and is
                // not left waiting.
                QObject::connect(box, &QMessageBox::finished, box,
                                 [reply](int) { reply.resolve(QJsonValue::Null); });
                box->open();
            });
        app.register_facility(
            "dialog.confirm", [](Application& a, const QJsonObject& args, const Reply& reply) {
                if (answer_from_script(reply)) {
                    return;
                }
                QMessageBox* box = message_box(a, args, QMessageBox::Ok | QMessageBox::Cancel);
                // An empty or missing label keeps Qt's own text. button() finds both buttons only
                // because both flags were passed to message_box.
                if (const QString ok = text_arg(args, "okLabel"); !ok.isEmpty()) {
                    box->button(QMessageBox::Ok)->setText(ok);
                }
                if (const QString cancel = text_arg(args, "cancelLabel"); !cancel.isEmpty()) {
                    box->button(QMessageBox::Cancel)->setText(cancel);
                }
                // Answers true for the OK button alone; Cancel or Escape gives false. The box is
                // also the connection's context, so the captured pointer is used only while the
                // box exists.
                QObject::connect(box, &QMessageBox::finished, box, [reply, box](int) {
                    reply.resolve(box->clickedButton() == box->button(QMessageBox::Ok));
                });
                box->open();
            });
    }

private:
    // The test build answers dialogs from a script instead of showing them.
    static bool answer_from_script(const Reply& reply) {
        if (const std::optional<QJsonValue> answer = seams::dialog_answer()) {
            reply.resolve(*answer);
            return true;
        }
        return false;
    }

    static QFileDialog* file_dialog(Application& app, const QJsonObject& args) {
        auto* dialog = new QFileDialog(dialog_parent(app), text_arg(args, "title"),
                                       text_arg(args, "defaultPath"));
        // Without filters the dialog keeps its default, which shows all files.
        if (const QStringList filters = name_filters(args); !filters.isEmpty()) {
            dialog->setNameFilters(filters);
        }
        return dialog;
    }

    static QMessageBox* message_box(Application& app, const QJsonObject& args,
                                    QMessageBox::StandardButtons buttons) {
        const QString kind = text_arg(args, "kind");
        // An unknown or missing kind falls through to the information icon.
        const QMessageBox::Icon icon = kind == QLatin1String("error") ? QMessageBox::Critical
                                       : kind == QLatin1String("warning")
                                           ? QMessageBox::Warning
                                           : QMessageBox::Information;
        QString title = text_arg(args, "title");
        if (title.isEmpty()) {
            title = QString::fromStdString(app.context().product_name);
        }
        auto* box =
            new QMessageBox(icon, title, text_arg(args, "message"), buttons, dialog_parent(app));
        box->setAttribute(Qt::WA_DeleteOnClose);
        return box;
    }

    // Answers null, an array or a string once the dialog closes. The caller sets the file and
    // accept modes first, because this opens the dialog as its last step.
    static void finish_file_dialog(QFileDialog* dialog, const Reply& reply, bool multiple) {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, reply, multiple](int result) {
                             const QStringList files = dialog->selectedFiles();
                             // The result is checked as well as the list, since a cancelled dialog
                             // may still have a selection; the check for an empty list also guards
                             // front() below.
                             if (result != QDialog::Accepted || files.isEmpty()) {
                                 reply.resolve(QJsonValue::Null);
                             } else if (multiple) {
                                 reply.resolve(QJsonArray::fromStringList(files));
                             } else {
                                 reply.resolve(files.front());
                             }
                         });
        dialog->open();
    }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<DialogPlugin>();
}

}  // namespace qv::shell
