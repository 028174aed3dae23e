// Interfaces over the operating system. The application reaches the OS only
// through these, so tests can replace every one of them with a scripted fake
// (tests/support/fakes.h). Real implementations live beside them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

// Wall-clock time. Everything that compares with "now" asks this.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    // The machine's own clock, for code that is not handed one.
    static const Clock& system();
};

// Failure of the protected storage (locked, missing or broken secret service).
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Protected per-user key-value storage for secrets.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // The stored value, or nullopt when the key has none. Throws SecretStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Deleting a key that has no value succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The persistent local preference store of texts, booleans and numbers.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    // The stored value with the type it was stored with (QString, bool,
    // double or qint64), or an invalid QVariant when the key is absent.
    // Read values through the strict typed readers of platform/preferences.h.
    virtual QVariant value(const QString& key) const = 0;
    // Stores a text, a boolean or a number (anything else is refused).
    // Returns false when the value could not be persisted; the store then
    // keeps what it held before.
    virtual bool setValue(const QString& key, const QVariant& value) = 0;
    // Removing an absent key succeeds. Returns false when it could not be persisted.
    virtual bool remove(const QString& key) = 0;
};

// Opens an address in the user's default browser (or a folder in the file manager).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

struct ProcessResult {
    int exitCode = -1;
    bool started = false;
    bool timedOut = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts programs. Arguments are always passed as a list, never through a shell.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory = {}) = 0;
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs) = 0;
};

struct PickedFile {
    QString path;
    QString name;
};

// Native file dialogs.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList nameFilters) = 0;
    // The chosen target path, or nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) = 0;
};

// Control of the top-level window.
class WindowControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void destroy() = 0;
    virtual bool isVisible() const = 0;
    // When intercepted, a close request emits closeRequested() instead of closing.
    virtual void setCloseIntercepted(bool intercepted) = 0;
    // The usable areas of the connected screens (without the panels and
    // docks of the desktop), the first screen's first, in the same
    // coordinates as bounds().
    virtual QList<QRect> screenGeometries() const = 0;

signals:
    void closeRequested();
    void moved();
    void resized();
};

struct TrayMenuItem {
    QString key;
    QString label;
};

// The system tray icon with its context menu of keyed items.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isAvailable() const = 0;
    virtual void setIcon(const QString& iconPath) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setMenu(const QList<TrayMenuItem>& items) = 0;
    virtual void popUpMenu() = 0;
    virtual void remove() = 0;

signals:
    void clicked();
    void menuChosen(const QString& key);
};

}  // namespace platform
