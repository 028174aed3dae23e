// The experts page of the destination "agents" (ExpertsDesktopPage.qml binds
// to ExpertsPageModel): the user's assistants, the published experts and the
// expert market, with search and scenes, details and installation. The
// install dialog (ExpertInstallDialog.qml) binds to ExpertInstallModel.
//
//     ExpertsPageModel { controller: root.controller }   // loads both lists once
//
// Each list has its own generation counter: only the latest load of a list
// applies its answer and ends its loading flag, so an older search never
// replaces the result of the current filter. The installed markers are
// computed from AppController::agents on every change of the controller.
#pragma once

#include "app_export.h"
#include "data/experts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class AppController;
class UiServices;
struct Agent;

namespace experts_page {

inline constexpr int kTileMaxWidth = 380;
inline constexpr int kTileHeight = 190;
inline constexpr int kTileGap = 12;

// The market grid's column count for the width: the fewest columns whose
// tiles (with their gaps) are at most kTileMaxWidth wide; at least 1.
TESSALY_APP_EXPORT int gridColumns(qreal width);
// One of the agents was made from this template: for a published template
// by its published expert id, for any other by its expert id.
TESSALY_APP_EXPORT bool installed(const ExpertTemplate& expert, const QList<Agent>& agents);

TESSALY_APP_EXPORT extern const QString kDetailDialog;    // qrc URL of ExpertDetailDialog.qml
TESSALY_APP_EXPORT extern const QString kInstallDialog;   // qrc URL of ExpertInstallDialog.qml

}  // namespace experts_page

// The install dialog's state for one opening.
class TESSALY_APP_EXPORT ExpertInstallModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the experts page for one opening")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // [{text, value}]: "使用助手默认模型" (""), then the models.
    Q_PROPERTY(QVariantList modelEntries READ modelEntries CONSTANT)
    Q_PROPERTY(QString modelId READ modelId WRITE setModelId NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString installLabel READ installLabel NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    ExpertInstallModel(AppController* controller, ExpertTemplate expert, QObject* parent = nullptr);

    QString title() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QVariantList modelEntries() const { return m_entries; }
    QString modelId() const { return m_modelId; }
    void setModelId(const QString& id);
    bool busy() const { return m_busy; }
    QString installLabel() const { return m_busy ? QStringLiteral("安装中…") : QStringLiteral("安装"); }
    QString error() const { return m_error; }
    void dismiss() { m_shown = false; }

    Q_INVOKABLE void save();
    QCoro::Task<void> saveTask();

signals:
    void changed();
    // Installed under this (trimmed) name: the dialog closes with it.
    void installed(const QString& name);

private:
    QPointer<AppController> m_controller;
    ExpertTemplate m_expert;
    QString m_name;
    QString m_modelId;
    QVariantList m_entries;
    QString m_error;
    bool m_busy = false;
    bool m_shown = true;
};

class TESSALY_APP_EXPORT ExpertsPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // 0 my assistants, 1 published, 2 market.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed)
    // Rows {name, description, scene, skills, installed}.
    Q_PROPERTY(QVariantList published READ publishedRows NOTIFY changed)
    Q_PROPERTY(QVariantList market READ marketRows NOTIFY changed)
    Q_PROPERTY(QStringList scenes READ scenes NOTIFY changed)
    Q_PROPERTY(QString scene READ scene NOTIFY changed)
    // The search field's text as typed.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool publishedLoading READ publishedLoading NOTIFY changed)
    Q_PROPERTY(bool marketLoading READ marketLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit ExpertsPageModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    void setServices(UiServices* ui) { m_ui = ui; }
    int tab() const { return m_tab; }
    void setTab(int tab);
    QVariantList publishedRows() const { return rows(m_published); }
    QVariantList marketRows() const { return rows(m_market); }
    const QList<ExpertTemplate>& publishedTemplates() const { return m_published; }
    const QList<ExpertTemplate>& marketTemplates() const { return m_market; }
    QStringList scenes() const { return m_scenes; }
    QString scene() const { return m_scene; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool publishedLoading() const { return m_publishedLoading; }
    bool marketLoading() const { return m_marketLoading; }
    QString error() const { return m_error; }

    // Starts both lists (once; later calls do nothing).
    Q_INVOKABLE void start();
    // The header's refresh: the market on the market tab, else the published list.
    Q_INVOKABLE void refresh();
    // The search field was submitted.
    Q_INVOKABLE void submitSearch();
    // A scene of the drop-down ("" for all scenes).
    Q_INVOKABLE void chooseScene(const QString& scene);
    // `market` false: the published list.
    Q_INVOKABLE void showDetail(bool market, int index);
    Q_INVOKABLE void install(bool market, int index);
    Q_INVOKABLE static int gridColumns(qreal width) { return experts_page::gridColumns(width); }

    QCoro::Task<void> loadPublished();
    QCoro::Task<void> loadMarket();
    QCoro::Task<void> detailTask(ExpertTemplate expert);
    QCoro::Task<void> installTask(ExpertTemplate expert);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void changed();
    void queryChanged();

private:
    QVariantList rows(const QList<ExpertTemplate>& list) const;
    std::optional<ExpertTemplate> templateAt(bool market, int index) const;
    ExpertCatalogApi& catalogue();

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    std::optional<ExpertCatalogApi> m_catalogue;
    int m_tab = 0;
    QList<ExpertTemplate> m_published;
    QList<ExpertTemplate> m_market;
    QStringList m_scenes;
    QString m_scene;
    QString m_query;
    bool m_publishedLoading = false;
    bool m_marketLoading = false;
    QString m_error;
    int m_publishedGeneration = 0;
    int m_marketGeneration = 0;
    bool m_started = false;
};
