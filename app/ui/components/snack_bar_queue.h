// The queue behind the window's snack bar: one message at a time, each for
// its duration, the next one after it once the bar has left (a gap of
// kGapMs, the bar's exit). SnackBarHost.qml only shows `text` while
// `showing`.
#pragma once

#include "app_export.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>

class TESSALY_APP_EXPORT SnackBarQueue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the UI services")
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int pending READ pending NOTIFY changed)

public:
    // The time between one message and the next, as long as the bar's exit.
    static constexpr int kGapMs = 250;

    explicit SnackBarQueue(QObject* parent = nullptr);

    bool showing() const { return m_showing; }
    QString text() const { return m_text; }
    int pending() const { return static_cast<int>(m_queue.size()); }

    // Queues a message; it shows at once when nothing else is showing.
    Q_INVOKABLE void show(const QString& text, int durationMs = 4000);
    // Ends the current message early (the next one follows after the gap).
    Q_INVOKABLE void dismiss();
    // Tests shrink the gap.
    void setGapMs(int ms) { m_gap.setInterval(ms); }
    // Drops the current and every queued message.
    void clear();

signals:
    void changed();

private:
    void next();
    struct Entry {
        QString text;
        int durationMs;
    };
    std::deque<Entry> m_queue;
    QTimer m_timer;
    QTimer m_gap;
    bool m_showing = false;
    QString m_text;
};
