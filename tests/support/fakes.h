// Scripted fakes of the platform interfaces, for tests.
#pragma once

#include "platform/platform.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

#include <deque>
#include <functional>

namespace testsupport {

// Stands in for the operating system behind the platform interfaces, so code under test runs
// without a real clock, store, process, dialog, window or tray. A test keeps the fake, sets its
// public fields as answers or failures, lets the code call it through the interface, then reads
// the recorded calls and state back. The coroutine methods finish without suspending, except a
// secret removal that is told to wait. Methods named after the user go the other way and emit the
// signals the platform would send.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    void setNowMs(qint64 ms) { m_now = ms; }
    // Time stands still between calls; a negative step turns it back.
    void advanceMs(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

class FakeSecretBackend final : public platform::SecretBackend {
public:
    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    // When set, write() stores this instead of the value (a broken store).
    std::optional<QString> corruptWritesTo;
    // Counted on entry, before the failure flags are looked at, so a call that throws counts too.
    int reads = 0, writes = 0, removes = 0;
    // When set, every remove() first waits for it (a storage that answers late).
    std::function<QCoro::Task<void>()> holdRemoves;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw platform::SecretStoreError(QStringLiteral("fake read failure"));
        auto it = values.constFind(key);
        // A missing key gives nullopt, while a key stored with an empty string gives that empty
        // string.
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        ++writes;
        if (failWrites)
            throw platform::SecretStoreError(QStringLiteral("fake write failure"));
        // A corrupted write still ends as a success, so the caller can notice it only by reading
        // the key back.
        values.insert(key, corruptWritesTo.value_or(value));
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        ++removes;
        // The wait sits between the count and the removal: while it lasts, removes has already
        // grown but the value can still be read. failRemoves is checked after it, so a test may
        // change the flag meanwhile.
        if (holdRemoves) {
            QCoro::Task<void> held = holdRemoves();
            co_await std::move(held);
        }
        if (failRemoves)
            throw platform::SecretStoreError(QStringLiteral("fake remove failure"));
        values.remove(key);
        co_return;
    }
};

class FakePreferenceStore final : public platform::PreferenceStore {
public:
    QHash<QString, QVariant> values;
    bool failWrites = false;  // setValue() and remove() fail and change nothing
    // Counts attempts of both setValue() and remove(): one stored value, one refused value and one
    // removal make 3.
    int writes = 0;
    QVariant value(const QString& key) const override { return values.value(key); }
    bool setValue(const QString& key, const QVariant& value) override
    {
        ++writes;
        if (failWrites)
            return false;
        values.insert(key, value);
        return true;
    }
    bool remove(const QString& key) override
    {
        ++writes;
        if (failWrites)
            return false;
        values.remove(key);
        // Also true when the key was not there.
        return true;
    }
};

class FakeUrlOpener final : public platform::UrlOpener {
public:
    QList<QUrl> opened;
    bool result = true;
    bool open(const QUrl& url) override
    {
        opened << url;
        return result;
    }
};

class FakeProcessLauncher final : public platform::ProcessLauncher {
public:
    struct Call {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    QList<Call> detached;
    QList<Call> runs;
    bool detachedResult = true;
    std::deque<platform::ProcessResult> results;  // answers of run(), in order

    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory = {}) override
    {
        detached << Call{program, arguments, workingDirectory};
        return detachedResult;
    }
    QCoro::Task<platform::ProcessResult> run(QString program, QStringList arguments, int) override
    {
        // run() takes no working directory, so that field stays empty; its last argument is
        // ignored.
        runs << Call{program, arguments, {}};
        // With no answer left in the queue, the caller gets a default-constructed result.
        platform::ProcessResult r;
        if (!results.empty()) {
            r = results.front();
            results.pop_front();
        }
        co_return r;
    }
};

class FakeFileDialogs final : public platform::FileDialogs {
public:
    std::deque<std::optional<platform::PickedFile>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QList<QPair<QString, QStringList>> openCalls;
    QList<QPair<QString, QString>> saveCalls;

    QCoro::Task<std::optional<platform::PickedFile>> openFile(QString title, QStringList filters) override
    {
        openCalls << qMakePair(title, filters);
        // A queued nullopt and an empty queue look the same to the caller: with {file, nullopt}
        // queued, the first call gives the file, the second and third give nullopt.
        std::optional<platform::PickedFile> answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override
    {
        saveCalls << qMakePair(title, suggestedName);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        co_return answer;
    }
};

class FakeWindowControl final : public platform::WindowControl {
public:
    QRect currentBounds{80, 80, 1280, 820};
    QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    bool shown = false;
    bool destroyed = false;
    bool intercepted = false;
    int focusCount = 0;
    QList<QRect> setBoundsCalls;

    QRect bounds() const override { return currentBounds; }
    void setBounds(const QRect& bounds) override
    {
        // Only moves requested through the interface are recorded, and they emit no moved();
        // userMoves() does the reverse.
        setBoundsCalls << bounds;
        currentBounds = bounds;
    }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void focus() override { ++focusCount; }
    // Sets the flag alone: shown keeps its value and the object stays usable.
    void destroy() override { destroyed = true; }
    bool isVisible() const override { return shown; }
    void setCloseIntercepted(bool on) override { intercepted = on; }
    QList<QRect> screenGeometries() const override { return screens; }

    // Simulates the user or the system moving the window.
    void userMoves(const QRect& bounds)
    {
        // Stored before the signal, so a directly connected slot that asks for bounds() gets the
        // new ones.
        currentBounds = bounds;
        emit moved();
    }
    // Emitted whatever intercepted holds, and the window stays as it was; the reaction is left to
    // the listener.
    void userCloses() { emit closeRequested(); }
};

class FakeTrayIcon final : public platform::TrayIcon {
public:
    bool available = true;
    QString icon;
    QString toolTip;
    QList<platform::TrayMenuItem> menu;
    bool removed = false;
    int popUps = 0;

    bool isAvailable() const override { return available; }
    void setIcon(const QString& path) override { icon = path; }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setMenu(const QList<platform::TrayMenuItem>& items) override { menu = items; }
    void popUpMenu() override { ++popUps; }
    // Icon, tooltip and menu keep their last values after removal.
    void remove() override { removed = true; }

    void userClicks() { emit clicked(); }
    // The key is not checked against menu, so a test can also send one the menu lacks.
    void userChooses(const QString& key) { emit menuChosen(key); }
};

}  // namespace testsupport
