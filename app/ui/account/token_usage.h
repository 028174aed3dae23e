// TokenUsagePageModel: how many tokens the user's conversations used over a
// chosen window, for the selected agent or for all of them: seven totals and
// one row per bucket (the page's rows) of the server's summary, and the
// export of the detailed records as a spreadsheet. The server computes every
// figure; the page chooses the window, the grouping and the scope.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT TokenUsagePageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString window READ window NOTIFY choiceChanged)
    Q_PROPERTY(QString granularity READ granularity NOTIFY choiceChanged)
    // True: the selected agent only; false: all of the user's agents.
    Q_PROPERTY(bool agentScope READ agentScope NOTIFY choiceChanged)
    Q_PROPERTY(int windowIndex READ windowIndex NOTIFY choiceChanged)
    Q_PROPERTY(int granularityIndex READ granularityIndex NOTIFY choiceChanged)
    // [{key, label}] of the window chips and the grouping segments, in order.
    Q_PROPERTY(QVariantList windows READ windows CONSTANT)
    Q_PROPERTY(QStringList granularityLabels READ granularityLabels CONSTANT)
    // The seven tiles [{label, value}] of the summary (of an empty one before any).
    Q_PROPERTY(QVariantList metrics READ metrics NOTIFY stateChanged)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY stateChanged)
    // No summary and not loading: the empty state shows in place of the tiles.
    Q_PROPERTY(bool showNoData READ showNoData NOTIFY stateChanged)

public:
    explicit TokenUsagePageModel(QObject* parent = nullptr);

    QString window() const { return m_window; }
    QString granularity() const { return m_granularity; }
    bool agentScope() const { return m_agentScope; }
    int windowIndex() const;
    int granularityIndex() const;
    static QVariantList windows();
    static QStringList granularityLabels();
    QVariantList metrics() const { return metricsOf(m_summary.value_or(QJsonObject())); }
    bool hasSummary() const { return m_summary.has_value(); }
    bool showNoData() const { return !m_summary && !busy(); }
    std::optional<QJsonObject> summary() const { return m_summary; }

    // A JSON number as its integer part (cut towards zero), plain digits;
    // anything else "0".
    static QString number(const QJsonValue& value);
    // A JSON number with one decimal and "%"; anything else "—".
    static QString percent(const QJsonValue& value);
    static QVariantList metricsOf(const QJsonObject& summary);
    // The row of one bucket: title, subtitle, trailing.
    static QVariantMap bucketRow(const QJsonObject& bucket);

    // The choices: each stores its value and starts a load.
    Q_INVOKABLE void chooseWindow(const QString& key);
    Q_INVOKABLE void chooseWindowAt(int index);
    Q_INVOKABLE void chooseScope(bool agentOnly);
    Q_INVOKABLE void chooseGranularity(const QString& key);
    Q_INVOKABLE void chooseGranularityAt(int index);
    Q_INVOKABLE void exportRecords() { runDetached(exportUsage()); }

    // Downloads the records of the window and scope of this moment and
    // offers them in the save dialog as "usage-<window>.xlsx".
    QCoro::Task<void> exportUsage();

signals:
    void choiceChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& bucket) const override { return bucketRow(bucket); }

private:
    // The agent the requests name: the selected one's id in the agent scope.
    std::optional<QString> scopeAgent() const;

    QString m_window = QStringLiteral("last_30d");
    QString m_granularity = QStringLiteral("by_day");
    bool m_agentScope = true;
    std::optional<QJsonObject> m_summary;
};
