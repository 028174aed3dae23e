// The shared operations that every screen uses for the same recurring needs:
// running a user action and reporting its outcome, asking for a confirmation
// or one line of text, reading a file the user picks, saving bytes where the
// user chooses, opening a link in the browser and showing a byte count.
//
// Pages reach every dialog, prompt, file dialog and snack bar through one
// UiServices object (QmlUiServices in the application, FakeUiServices in
// tests). None of these operations keeps state between calls.
#pragma once

#include "app_export.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include "data/api_error.h"

#include <stdexcept>

namespace common {

inline constexpr int kSnackBarDefaultMs = 4000;
inline constexpr qint64 kPickFileLimit = 31'457'280;  // 30 MiB

// What a one-field text prompt asks for.
struct InputRequest {
    QString title;
    QString initial;
    QString label = QStringLiteral("名称");
    // 1: a single line. More: starts this many lines high, grows to at most 12.
    int lines = 1;
    // The text is a secret: shown as dots.
    bool obscured = false;
};

}  // namespace common

// Everything a page needs from the window: snack bars, modal dialogs,
// confirmations, prompts, file dialogs and the browser.
class TESSALY_APP_EXPORT UiServices {
public:
    virtual ~UiServices() = default;

    // Queues a snack bar with the text for the duration.
    virtual void showSnackBar(const QString& text, int durationMs = common::kSnackBarDefaultMs) = 0;
    // A modal confirmation with "取消" and the button text. True only for the button.
    virtual QCoro::Task<bool> askConfirmation(QString title, QString message, QString button) = 0;
    // A modal one-field prompt. The field's text as typed, or nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(common::InputRequest request) = 0;
    // Shows the QML dialog component (a Popup whose "request" property
    // receives a DialogRequest) modally; completes with its answer when closed.
    virtual QCoro::Task<QVariant> showDialog(QUrl component, QVariantMap properties) = 0;

    virtual platform::FileDialogs& fileDialogs() = 0;
    virtual platform::UrlOpener& urlOpener() = 0;
    // Starts programs (the file manager on Windows); none when the window
    // has not been given one.
    virtual platform::ProcessLauncher* processLauncher() { return nullptr; }
};

namespace common {

// The text a failed user action shows: an AppError's message, else the
// general connection text.
TESSALY_APP_EXPORT QString failureText(std::exception_ptr failure);

// Runs a user-triggered action. On failure shows failureText() in a snack bar,
// on success shows `success` when given; both only while `context` still
// exists. Never fails. The action is kept alive until it has finished, so a
// coroutine lambda may capture what it needs by value. Inside a coroutine,
// bind the lambda to a named std::function first and co_await
// runUi(..., std::move(action)): GCC 12 destroys a lambda temporary in a
// co_await expression too early.
TESSALY_APP_EXPORT QCoro::Task<void> runUi(UiServices& ui, QObject* context,
                                           std::function<QCoro::Task<void>()> action,
                                           std::optional<QString> success = std::nullopt);

// The shared confirmation: "取消" answers false, the button true, any other
// way of closing false. Texts are shown as given.
TESSALY_APP_EXPORT QCoro::Task<bool> confirm(UiServices& ui, QObject* context, QString title,
                                             QString message,
                                             QString button = QStringLiteral("确认"));

// The shared one-field prompt: "保存" answers the trimmed text (possibly
// empty), "取消" or closing answers nullopt.
TESSALY_APP_EXPORT QCoro::Task<std::optional<QString>> inputDialog(UiServices& ui, QObject* context,
                                                                  InputRequest request);

struct PickedBytes {
    QByteArray bytes;
    QString name;  // without its folder
};

// Asks for one file and reads it whole; nullopt when cancelled. Throws
// AppError when the file exceeds kPickFileLimit (checked while reading)
// and std::runtime_error when it cannot be read.
TESSALY_APP_EXPORT QCoro::Task<std::optional<PickedBytes>> pickFile(UiServices& ui);

// The one cleaning of a server-given file name, both where it is shown (so
// "report\u202Eexe.pdf" cannot read as "reportfdp.exe") and where it is
// offered in the save dialog: "/", "\", ":",
// controls (C0, DEL, C1) and bidirectional controls (U+202A..U+202E,
// U+2066..U+2069) become "_"; trailing dots and blanks go; a name left empty
// (".", "..") becomes "_", and a Windows device name ("CON", "nul.txt") gets
// a leading "_".
TESSALY_APP_EXPORT QString sanitizeFileName(const QString& suggested);
// A server-given name that is not a file's, shown as it stands ("zip/unzip"),
// but for the controls and bidirectional controls, which become "_".
TESSALY_APP_EXPORT QString sanitizeShownName(const QString& name);

// Asks where to save and writes the bytes there atomically. True when saved,
// false when cancelled; a write failure throws (the target stays as it was).
TESSALY_APP_EXPORT QCoro::Task<bool> saveBytes(UiServices& ui, QString suggestedName, QByteArray bytes);

// The link as it will be handed to the browser, or nullopt when it is refused:
// unparsable, not http/https, no host, user information, or a query
// key that decodes to "token".
TESSALY_APP_EXPORT std::optional<QUrl> openableLink(const std::optional<QString>& link);

// Opens an http(s) link in the default browser. A refused link shows
// "此链接无法直接打开。" for 4 s; a browser that does not open it shows
// "无法打开链接。". Never fails.
TESSALY_APP_EXPORT QCoro::Task<void> openLink(UiServices& ui, QObject* context, std::optional<QString> link);

// "1023 B", "1.5 KB", "4768.4 MB".
TESSALY_APP_EXPORT QString fileSize(qint64 bytes);

}  // namespace common
