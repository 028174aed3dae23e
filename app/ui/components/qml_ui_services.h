// UiServices over the window's QML: dialogs are created from the module's QML
// components into the window's overlay, snack bars go to a SnackBarQueue that
// the window's SnackBarHost shows, files and links go to the platform.
#pragma once

#include "app_export.h"
#include "ui/components/common.h"
#include "ui/components/snack_bar_queue.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

// Handed to a dialog component as its "request": the dialog calls finish()
// once with its answer, also when it is closed without one.
class TESSALY_APP_EXPORT DialogRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the UI services")
    Q_PROPERTY(bool finished READ isFinished NOTIFY done)

public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }
    QVariant answer() const { return m_answer; }
    // The first call counts; later ones are ignored.
    Q_INVOKABLE void finish(const QVariant& answer = QVariant());

signals:
    void done();

private:
    bool m_finished = false;
    QVariant m_answer;
};

class TESSALY_APP_EXPORT QmlUiServices : public QObject, public UiServices {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the root object")
    Q_PROPERTY(SnackBarQueue* snackBars READ snackBars CONSTANT)

public:
    // Dialogs are created in `engine` and shown over `host` (usually the
    // window's content item).
    QmlUiServices(QQmlEngine* engine, QQuickItem* host, platform::FileDialogs& files,
                  platform::UrlOpener& urls, QObject* parent = nullptr);
    ~QmlUiServices() override;

    // The services made for this engine (the last one made while it lives),
    // so that a page created in QML finds the window's services.
    static QmlUiServices* forEngine(const QQmlEngine* engine);

    SnackBarQueue* snackBars() { return &m_snackBars; }
    void setHost(QQuickItem* host) { m_host = host; }

    void showSnackBar(const QString& text, int durationMs = common::kSnackBarDefaultMs) override;
    QCoro::Task<bool> askConfirmation(QString title, QString message, QString button) override;
    QCoro::Task<std::optional<QString>> askText(common::InputRequest request) override;
    QCoro::Task<QVariant> showDialog(QUrl component, QVariantMap properties) override;
    platform::FileDialogs& fileDialogs() override { return m_files; }
    platform::UrlOpener& urlOpener() override { return m_urls; }
    platform::ProcessLauncher* processLauncher() override { return m_launcher; }
    void setProcessLauncher(platform::ProcessLauncher* launcher) { m_launcher = launcher; }

    // For views: a link from shown text goes through common::openLink.
    Q_INVOKABLE void openLink(const QString& link);
    Q_INVOKABLE QString fileSize(qint64 bytes) const { return common::fileSize(bytes); }

    // Closes every open dialog; each answers as if closed without an answer.
    // The root object calls this when the signed-in user changes.
    Q_INVOKABLE void closeAllDialogs();

    // The most recently opened dialog while it is open (for tests and views).
    QObject* currentDialog() const { return m_current; }

    // How long a closed dialog stays alive for its closing transition.
    int releaseDelayMs = 250;

private:
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_host;
    platform::FileDialogs& m_files;
    platform::UrlOpener& m_urls;
    platform::ProcessLauncher* m_launcher = nullptr;
    SnackBarQueue m_snackBars;
    QPointer<QObject> m_current;
    QList<QPointer<QObject>> m_open;
};
