// The external coding runners page (AcpPage.qml): for the selected agent,
// whether its "acp_runner" tool is offered to the model and its runners, one
// card each, added, edited (RunnerEditorDialog.qml) and deleted. The agent's
// configuration is read and written back whole.
//
// The page is not rebuilt when the selection changes, so it remembers which
// agent the configuration it holds belongs to: a new selection clears it and
// loads again, and every write goes to that agent only, refused while the
// held configuration is not the selected agent's.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "core/json.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AcpPageModel;

namespace acp {

inline constexpr qint64 kBytesPerMb = 1048576;
// The largest byte count a JSON number carries exactly (2^53 - 1).
inline constexpr qint64 kMaxExactBytes = 9007199254740991LL;

// The seven names of the runners that come with the platform.
TESSALY_APP_EXPORT bool isBuiltIn(const QString& name);
// The keys the editor writes, in their order.
TESSALY_APP_EXPORT const QStringList& runnerKeys();

// A configuration's runners: every entry of "runners" (none when missing or
// null); nullopt when "runners" or one of its entries is not an object.
TESSALY_APP_EXPORT std::optional<QMap<QString, QJsonObject>> runnersOf(const QJsonObject& configuration);

// The environment lines as pairs: a line's text before its first "=" and
// after it, both trimmed; lines without "=" or starting with it are skipped;
// a later line of the same key replaces the value in the first one's place.
TESSALY_APP_EXPORT QList<QPair<QString, QString>> parseEnv(const QString& text);
// The argument lines, trimmed, without the empty ones.
TESSALY_APP_EXPORT QStringList parseArgs(const QString& text);
// The size field's starting number: the byte limit in whole MB, halves away
// from zero; 50 when that is not above 0 or there is no limit.
TESSALY_APP_EXPORT qint64 initialMb(const QJsonValue& bytes);

// The size field's text read as bytes, or the reason it is refused.
struct SizeResult {
    std::optional<qint64> bytes;
    QString error;
};
TESSALY_APP_EXPORT SizeResult sizeBytes(const QString& mbText);

// The runner can be opened in the editor: "args" a list, "env" an object and
// "stdio_buffer_limit_bytes" a number, each where present and not null.
TESSALY_APP_EXPORT bool isEditable(const QJsonObject& runner);

}  // namespace acp

// The runner editor's state. It starts from the runner it was opened with
// and on save overwrites only the seven keys it edits, so keys it does not
// know stay in the runner.
class TESSALY_APP_EXPORT RunnerEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the runners page")
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString name MEMBER name NOTIFY fieldsChanged)
    Q_PROPERTY(QString command MEMBER command NOTIFY fieldsChanged)
    Q_PROPERTY(QString args MEMBER args NOTIFY fieldsChanged)
    Q_PROPERTY(QString env MEMBER env NOTIFY fieldsChanged)
    Q_PROPERTY(QString size MEMBER size NOTIFY fieldsChanged)
    Q_PROPERTY(bool trusted MEMBER trusted NOTIFY fieldsChanged)
    Q_PROPERTY(QString parseMode MEMBER parseMode NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList parseModes READ parseModes CONSTANT)
    // The parse mode's place in parseModes, -1 for a stored mode outside them.
    Q_PROPERTY(int parseModeIndex READ parseModeIndex NOTIFY fieldsChanged)

public:
    // A new runner for `agentId` (no name, no runner), or the named one.
    RunnerEditorModel(AcpPageModel* page, QString agentId, QString originalName = {},
                      QJsonObject original = {}, QObject* parent = nullptr);

    bool isNew() const { return m_isNew; }
    // The face of the command, argument and environment fields.
    Q_INVOKABLE QFont monoFont(qreal pixelSize) const { return PageModel::monoFont(pixelSize); }
    QStringList parseModes() const;
    int parseModeIndex() const { return int(parseModes().indexOf(parseMode)); }
    QString agentId() const { return m_agentId; }

    // The runner the save writes: the original with the seven keys set.
    // Requires a size that sizeBytes() accepts.
    json::Ordered runner() const;

    QString name;
    QString command;
    QString args;
    QString env;
    QString size;
    bool trusted = false;
    QString parseMode;

signals:
    void fieldsChanged();

protected:
    QString check() const override;
    QCoro::Task<void> submit() override;

private:
    QPointer<AcpPageModel> m_page;
    QString m_agentId;
    QString m_originalName;
    QJsonObject m_original;
    bool m_isNew;
};

class TESSALY_APP_EXPORT AcpPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY stateChanged)
    Q_PROPERTY(bool toolEnabled READ toolEnabled NOTIFY stateChanged)

public:
    explicit AcpPageModel(QObject* parent = nullptr);

    bool hasAgent() const { return !agentId().isEmpty(); }
    bool toolEnabled() const { return m_toolEnabled; }
    const QMap<QString, QJsonObject>& runners() const { return m_runners; }
    // The agent whose configuration the page holds ("" for none).
    QString configAgent() const { return m_configAgent; }

    // title, builtIn, enabled, command, trusted, env (masked), editable, key
    static QVariantMap runnerRow(const QString& name, const QJsonObject& runner);
    // "KEY=••••" per variable, joined with "  ": the values stay hidden.
    static QString maskedEnv(const QJsonObject& runner);

    Q_INVOKABLE void setTool(bool enabled) { runDetached(switchTool(enabled)); }
    Q_INVOKABLE void add() { runDetached(editRunner()); }
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);

    QCoro::Task<void> switchTool(bool enabled);
    QCoro::Task<void> deleteRunner(QString name);
    // Opens the editor: a new runner without a name, else the named one.
    QCoro::Task<void> editRunner(std::optional<QString> name = std::nullopt);

    // For the editor: the held configuration with `runner` under `name`
    // (and without `replaced` when the name changed), or nullopt when the
    // page no longer holds `agentId`'s configuration.
    std::optional<json::Ordered> configurationWith(const QString& agentId, const QString& replaced,
                                                   const QString& name, const json::Ordered& runner) const;
    // Stores a written configuration when it is still the held agent's.
    void storeWritten(const QString& agentId, const QJsonObject& configuration);
    // The agent a write may go to: the held configuration's, while it is
    // still the selected agent's.
    std::optional<QString> writableAgent() const;

    // The text of a write that finds the held configuration not the selected agent's.
    static QString notHeldText();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& entry) const override;

private:
    void followSelection();
    void store(const QString& agentId, bool toolEnabled, QMap<QString, QJsonObject> runners);
    void showRunners();
    json::Ordered configurationBody(const QMap<QString, QJsonObject>& runners,
                                    const QString& replace = {}, const json::Ordered* runner = nullptr) const;

    QPointer<AppController> m_watched;
    QString m_selected;
    bool m_loadedOnce = false;
    QString m_configAgent;
    bool m_toolEnabled = false;
    QMap<QString, QJsonObject> m_runners;
};
