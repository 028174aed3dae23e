// The remote browser page's model (BrowserWorkbenchPage.qml binds to it): a
// web browser that runs on the server, shown as the pictures it streams.
// Over one browser stream the server sends pictures, tabs, status texts and
// errors; the page sends the frames that start, stop and steer the remote
// browser and the person's pointer, wheel and key input (BrowserFrameView
// turns those events into frames).
//
//     BrowserPageModel { id: browser; controller: root.controller }
//     Component.onCompleted: browser.viewReady()     // the environment check
//     Component.onDestruction: browser.viewGone()
//
// Nothing connects until start(). Each start or stop has a generation: a
// newer one wins, and a socket that opens for an older start, or after the
// page has gone, is closed at once. Pictures are limited before they are
// decoded: Base64 text longer than the limit is dropped, and the image is
// decoded under an allocation limit (a picture that does not decode leaves
// the last good one on screen).
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "state/app_controller.h"
#include "ui/workbench/stream_lifecycle.h"
#include "ui/workbench/stream_socket.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class TESSALY_APP_EXPORT BrowserPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // Shown unchanged: "idle", "connecting", "error", "stopped",
    // "disconnected" or whatever the last "status" frame said.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // False only once the environment check answered without "playwright" true.
    Q_PROPERTY(bool envReady READ envReady NOTIFY changed)
    // The address field's text; a "session_update" replaces it.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // [{label, active, closable}] in the server's order.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(bool hasConnection READ hasConnection NOTIFY changed)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)

public:
    // The remote page's size, which the start frame asks for.
    static constexpr int kPageWidth = 1280;
    static constexpr int kPageHeight = 800;

    struct Limits {
        qsizetype frameChars = 8 * 1024 * 1024;   // Base64 text of one picture
        int imageAllocationMb = 64;               // decoding one picture
        int imageMaxWidth = 2560;
        qint64 messageBytes = 32 * 1024 * 1024;   // one message of the stream
    };

    explicit BrowserPageModel(QObject* parent = nullptr);
    ~BrowserPageModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    QString status() const { return m_status; }
    QString errorMessage() const { return m_error.value_or(QString()); }
    bool envReady() const;
    QString address() const { return m_address; }
    void setAddress(const QString& address);
    QVariantList tabs() const;
    const QList<QJsonObject>& tabObjects() const { return m_tabs; }
    bool hasConnection() const { return m_stream.hasConnection(); }
    bool hasPicture() const { return !m_picture.isNull(); }
    const QImage& picture() const { return m_picture; }
    // How many pictures have replaced the previous one (for tests).
    int pictures() const { return m_pictures; }

    Q_INVOKABLE void viewReady();
    Q_INVOKABLE void viewGone();
    // "启动浏览器" / "重启".
    Q_INVOKABLE void start();
    // "停止": stops and then shows "stopped".
    Q_INVOKABLE void stop();
    // Enter in the address field and "前往".
    Q_INVOKABLE void navigate();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void newTab();
    Q_INVOKABLE void switchTab(int index);
    Q_INVOKABLE void closeTab(int index);

    // Input from the picture area (positions in the area, of this size).
    void pointerDown(const QSizeF& view, const QPointF& at);
    void pointerMove(const QSizeF& view, const QPointF& at, int buttons);
    void pointerUp(const QSizeF& view, const QPointF& at);
    void doubleTap();
    void scroll(const QSizeF& view, const QPointF& at, const QPointF& delta);
    // The frame of a key event, when there is one.
    void key(const std::optional<json::Ordered>& frame);

    QCoro::Task<void> startTask();
    QCoro::Task<void> stopTask();
    QCoro::Task<void> checkEnvTask();
    // One text message of the stream (public for tests).
    void handleText(const QString& text);
    // Sends the frame while the page holds a connection; else drops it.
    void send(const json::Ordered& frame);

signals:
    void controllerChanged();
    void changed();
    void addressChanged();
    void pictureChanged();

private:
    void dropped();
    // Sends "stop" on the stream and closes it.
    QCoro::Task<void> stopStream(std::unique_ptr<StreamSocket> socket);
    // stop(): the stream stopped, then "stopped" unless something newer came.
    QCoro::Task<void> stopAndShow();
    void takePicture(const QString& data);

    QPointer<AppController> m_controller;
    Limits m_limits;
    QString m_status = QStringLiteral("idle");
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_env;
    QString m_address = QStringLiteral("https://example.com/");
    QList<QJsonObject> m_tabs;
    QImage m_picture;
    int m_pictures = 0;
    QPointF m_lastPress;
    StreamLifecycle m_stream{this};
};
