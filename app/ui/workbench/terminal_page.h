// The terminal page's model (TerminalPage.qml binds to it): a line-oriented
// text terminal in the selected agent's workspace. It keeps one terminal
// stream open, shows the cleaned output, sends one "input" frame per line and
// tells the server the terminal's size right after each connection opens.
//
//     TerminalPageModel { id: term; controller: root.controller; windowSize: Qt.size(w, h) }
//     Component.onCompleted: term.viewReady()     // context line and first connection
//     Component.onDestruction: term.viewGone()
//     TerminalOutputPanel { model: term }          // shows the output (outputSegments)
//
// The frame builds the page keyed by the agent, so a page serves one agent
// for its whole life. Each connection attempt has a generation: a newer
// attempt (a reconnect while one is still opening) wins, and a socket that
// opens for an older attempt, or after the page has gone, is closed at once.
#pragma once

#include "app_export.h"
#include "state/app_controller.h"
#include "ui/workbench/stream_lifecycle.h"
#include "ui/workbench/stream_socket.h"
#include "ui/workbench/terminal_output.h"

#include <QFont>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace terminal {

inline constexpr int kInitialCols = 100;
inline constexpr int kInitialRows = 30;

// Columns and rows for a window of this logical size: width / 8 within
// 40..240, height × 0.6 / 18 within 10..80, each rounded down.
TESSALY_APP_EXPORT QSize sizeFor(const QSizeF& window);
// "os · shell · workspace_dir" of the context, the empty ones left out.
TESSALY_APP_EXPORT QString contextLine(const QJsonObject& context);
// The chip's text for a status.
TESSALY_APP_EXPORT QString statusLabel(const QString& status);
// The agent's terminal session id for this run of the program: made once
// ("win-" and the time in milliseconds), then always the same.
TESSALY_APP_EXPORT QString sessionIdFor(const QString& agentId);

}  // namespace terminal

class TESSALY_APP_EXPORT TerminalPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The logical size of the application's window (the view binds it).
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY windowSizeChanged)
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY controllerChanged)
    Q_PROPERTY(QString output READ output NOTIFY outputChanged)
    // The output in segments for the view, brought up to date with what
    // arrived since the last turn of the event loop before outputChanged().
    Q_PROPERTY(TerminalSegments* outputSegments READ outputSegments CONSTANT)
    // "connecting", "connected", "exited", "disconnected" or "error".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(bool exited READ exited NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString contextLine READ contextLine NOTIFY changed)
    Q_PROPERTY(bool inputEnabled READ inputEnabled NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

public:
    // `outputLimit`: the UTF-16 units of output kept at most.
    explicit TerminalPageModel(QObject* parent = nullptr, qsizetype outputLimit = TerminalOutput::kDefaultLimit);
    ~TerminalPageModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QSizeF windowSize() const { return m_windowSize; }
    void setWindowSize(const QSizeF& size);

    bool hasAgent() const;
    QString output() const { return m_output.text(); }
    const TerminalOutput& outputText() const { return m_output; }
    TerminalSegments* outputSegments() { return &m_segments; }
    QString status() const { return m_status; }
    QString statusLabel() const { return terminal::statusLabel(m_status); }
    bool exited() const { return m_exited; }
    QString errorMessage() const { return m_error.value_or(QString()); }
    QString contextLine() const { return m_context ? terminal::contextLine(*m_context) : QString(); }
    bool inputEnabled() const { return m_status == QLatin1String("connected"); }
    QString footerText() const;
    // The columns and rows last given to the server.
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    bool hasConnection() const { return m_stream.hasConnection(); }
    // The agent's session id, made on first use.
    QString sessionId() const;

    // The monospace font of the output and the field.
    Q_INVOKABLE static QFont monoFont(qreal pixelSize);

    // The page is shown: loads the context line and opens the stream.
    Q_INVOKABLE void viewReady();
    // The page goes away: the stream is closed, late answers are dropped.
    Q_INVOKABLE void viewGone();
    // "重新连接".
    Q_INVOKABLE void reconnect();
    // Enter in the field or "执行": sends the line as typed followed by "\n".
    Q_INVOKABLE void submit(const QString& line);

    QCoro::Task<void> connectTask();
    QCoro::Task<void> loadContextTask();
    // One text message of the stream (public for tests).
    void handleText(const QString& text);
    // One frame's output data.
    void append(const QString& data);

signals:
    void controllerChanged();
    void windowSizeChanged();
    void changed();
    void outputChanged();
    // The output grew: jump to its end once the next frame has been drawn.
    void scrollToEnd();

protected:
    // Sends one frame on the open stream; throws StreamError when it is not
    // open any more.
    virtual void sendFrame(const json::Ordered& frame);

private:
    QString agentId() const;
    void resize();
    void dropped();
    void sendInput(const QString& data);

    QPointer<AppController> m_controller;
    QSizeF m_windowSize;
    TerminalOutput m_output;
    TerminalSegments m_segments;
    QString m_status = QStringLiteral("connecting");
    bool m_exited = false;
    std::optional<QString> m_error;
    int m_cols = terminal::kInitialCols;
    int m_rows = terminal::kInitialRows;
    std::optional<QJsonObject> m_context;
    StreamLifecycle m_stream{this};
    bool m_outputPending = false;
};
