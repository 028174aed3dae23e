// The compact expert catalogue (MobileExpertCatalogPage.qml binds to a
// MobileExpertCatalogModel) and the expert detail with the create form
// (MobileExpertDetailPage.qml binds to a MobileExpertDetailModel).
//
// The catalogue loads a section's lists once (the built-in list on its first
// success, the market once a result was applied), debounces the market search
// and drops a market answer whose query or scene is no longer the page's:
//
//     MobileExpertCatalogModel { controller: root.controller; section: "market" }
//     catalogue.search("写作");          // the market loads 350 ms after the last edit
//     catalogue.open("market", 0);       // openDetailRequested(detail model)
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "data/experts.h"
#include "state/app_controller.h"
#include "ui/components/load_step.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace mobile_experts {

// The scene's label by the fixed table; a key not in it unchanged.
TESSALY_APP_EXPORT QString sceneLabel(const QString& key);
// A card's skill text: "  ·  " + count + " 项技能", "" for no skills.
TESSALY_APP_EXPORT QString cardSkillText(qint64 skillCount);
// The detail's line: the scene label and the skill count joined with " · ".
TESSALY_APP_EXPORT QString detailSceneLine(const QString& scene, qint64 skillCount);
// The detail's "工作方式" as rich text: every image replaced by
// "图片请在来源页面查看", so nothing is fetched.
TESSALY_APP_EXPORT QString contentHtml(const QString& markdown);
inline constexpr int kQuickPromptLimit = 6;
inline constexpr int kNameLimit = 80;

}  // namespace mobile_experts

struct MobileExpertCatalogSettings {
    int searchDelayMs = 350;
};

class MobileExpertDetailModel;

class TESSALY_APP_EXPORT MobileExpertCatalogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY changed)
    // "builtin" or "market".
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY changed)
    // Rows {name, description, sceneLabel, skillText, installed}.
    Q_PROPERTY(QVariantList builtins READ builtinRows NOTIFY changed)
    Q_PROPERTY(QVariantList published READ publishedRows NOTIFY changed)
    Q_PROPERTY(QVariantList market READ marketRows NOTIFY changed)
    // Chips {key, label, selected}: "全部" first, then the scenes of the last applied market result.
    Q_PROPERTY(QVariantList sceneChips READ sceneChips NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString scene READ scene NOTIFY changed)
    Q_PROPERTY(QString builtinError READ builtinError NOTIFY changed)
    Q_PROPERTY(QString marketError READ marketError NOTIFY changed)
    Q_PROPERTY(QString publishedError READ publishedError NOTIFY changed)
    Q_PROPERTY(bool builtinLoading READ builtinLoading NOTIFY changed)
    Q_PROPERTY(bool marketLoading READ marketLoading NOTIFY changed)
    Q_PROPERTY(bool publishedLoading READ publishedLoading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

public:
    explicit MobileExpertCatalogModel(QObject* parent = nullptr);
    ~MobileExpertCatalogModel() override;

    void setSettings(MobileExpertCatalogSettings settings) { m_settings = settings; }

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QString section() const { return m_section; }
    // Makes the section current and runs the load rule (once the page is shown).
    void setSection(const QString& section);

    QVariantList builtinRows() const { return rows(m_builtins); }
    QVariantList publishedRows() const { return rows(m_published); }
    QVariantList marketRows() const { return rows(m_market); }
    QVariantList sceneChips() const;
    QString query() const { return m_query; }
    QString scene() const { return m_scene; }
    QString builtinError() const { return m_builtinLoad.error(); }
    QString marketError() const { return m_marketLoad.error(); }
    QString publishedError() const { return m_publishedLoad.error(); }
    bool builtinLoading() const { return m_builtinLoad.busy(); }
    bool marketLoading() const { return m_marketLoad.busy(); }
    bool publishedLoading() const { return m_publishedLoad.busy(); }
    bool refreshing() const { return m_refreshing; }
    bool builtinLoaded() const { return m_builtinLoaded; }
    bool marketLoaded() const { return m_marketLoaded; }
    bool searchPending() const { return m_searchTimer.isActive(); }

    // The page was first shown: the load rule runs.
    Q_INVOKABLE void start();
    // The load rule for the current section.
    Q_INVOKABLE void loadSelected();
    // An edit of the search field.
    Q_INVOKABLE void search(const QString& text);
    // A scene chip: the market loads at once.
    Q_INVOKABLE void chooseScene(const QString& key);
    // Pull-to-refresh of the current section.
    Q_INVOKABLE void refresh();
    QCoro::Task<void> refreshTask();
    Q_INVOKABLE void retryBuiltins() { runDetached(loadBuiltins()); }
    Q_INVOKABLE void retryPublished() { runDetached(loadPublished()); }
    Q_INVOKABLE void retryMarket() { runDetached(loadMarket()); }
    // A tapped card of "builtin", "published" or "market": asks the view for its detail page.
    Q_INVOKABLE void open(const QString& list, int index);
    // The detail page closed with the created agent's id ("" for none).
    Q_INVOKABLE void detailClosed(const QString& agentId);

    QCoro::Task<void> loadBuiltins();
    QCoro::Task<void> loadPublished();
    QCoro::Task<void> loadMarket();

signals:
    void changed();
    // The view pushes the detail page over this model (owned by the page).
    void openDetailRequested(MobileExpertDetailModel* detail);
    // The catalogue closes with the created agent's id.
    void closed(const QString& agentId);

private:
    QVariantList rows(const QList<ExpertTemplate>& list) const;
    ExpertCatalogApi catalogue() const;

    MobileExpertCatalogSettings m_settings;
    QPointer<AppController> m_controller;
    QString m_section = QStringLiteral("builtin");
    bool m_started = false;
    QList<ExpertTemplate> m_builtins;
    QList<ExpertTemplate> m_published;
    QList<ExpertTemplate> m_market;
    QStringList m_scenes;
    QString m_query;
    QString m_scene;
    LoadStep m_builtinLoad;
    LoadStep m_marketLoad;
    LoadStep m_publishedLoad;
    bool m_refreshing = false;
    bool m_builtinLoaded = false;
    bool m_marketLoaded = false;
    QTimer m_searchTimer;
};

class TESSALY_APP_EXPORT MobileExpertDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the catalogue for a tapped template")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString sceneLine READ sceneLine NOTIFY changed)
    Q_PROPERTY(QString welcome READ welcome NOTIFY changed)
    Q_PROPERTY(QStringList prompts READ prompts NOTIFY changed)
    Q_PROPERTY(QString contentHtml READ contentHtml NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // [{text, value}]: "自动选择" (""), then the controller's models.
    Q_PROPERTY(QVariantList modelEntries READ modelEntries CONSTANT)
    Q_PROPERTY(QString modelId READ modelId WRITE setModelId NOTIFY changed)
    Q_PROPERTY(bool noModels READ noModels CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool creating READ creating NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool retryVisible READ retryVisible NOTIFY changed)
    Q_PROPERTY(bool createEnabled READ createEnabled NOTIFY changed)

public:
    MobileExpertDetailModel(AppController* controller, ExpertTemplate expert, QObject* parent = nullptr);

    const ExpertTemplate& shown() const { return m_loaded ? *m_loaded : m_expert; }
    QString title() const { return shown().name; }
    QString description() const;
    QString sceneLine() const;
    QString welcome() const { return shown().welcomeMessage; }
    QStringList prompts() const;
    QString contentHtml() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QVariantList modelEntries() const;
    QString modelId() const { return m_modelId; }
    void setModelId(const QString& id);
    bool noModels() const;
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    QString error() const { return m_error; }
    bool retryVisible() const { return !m_loaded && !m_error.isEmpty(); }
    bool createEnabled() const;

    // Loads the template's full record (run when the page is first shown, and by "重试加载详情").
    Q_INVOKABLE void load() { runDetached(loadTask()); }
    QCoro::Task<void> loadTask();
    Q_INVOKABLE void create() { runDetached(createTask()); }
    // A link in the content: through the window's services to the browser.
    Q_INVOKABLE void openLink(const QString& link);
    QCoro::Task<void> createTask();

signals:
    void changed();
    void nameChanged();
    // Created: the page closes with the agent's id.
    void created(const QString& agentId);

private:
    QPointer<AppController> m_controller;
    ExpertTemplate m_expert;
    std::optional<ExpertTemplate> m_loaded;
    QString m_name;
    QString m_modelId;
    QString m_error;
    bool m_loading = true;
    bool m_creating = false;
};
