#include "core/i18n.h"

#include "core/i18n_table.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlEngine>

namespace {
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        for (const auto& [zh, en] : i18n::kTable)
            h.insert(QString::fromUtf8(zh), QString::fromUtf8(en));
        return h;
    }();
    return t;
}

const QHash<QString, QString>& destinationTable()
{
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        for (const auto& [id, en] : i18n::kDestinationTitles)
            h.insert(QString::fromUtf8(id), QString::fromUtf8(en));
        return h;
    }();
    return t;
}
}  // namespace

L10n::L10n() = default;

L10n* L10n::instance()
{
    static L10n* self = new L10n();
    return self;
}

L10n* L10n::create(QQmlEngine* engine, QJSEngine*)
{
    L10n* self = instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    if (engine)
        self->attachEngine(engine);
    return self;
}

QString L10n::english(const QString& chinese)
{
    return table().value(chinese);
}

QString L10n::tr(const QString& chinese)
{
    if (!instance()->isEnglish())
        return chinese;
    const QString en = english(chinese);
    return en.isEmpty() ? chinese : en;
}

QString L10n::dest(const QString& destinationId, const QString& chineseTitle)
{
    if (!instance()->isEnglish())
        return chineseTitle;
    return destinationTable().value(destinationId, chineseTitle);
}

void L10n::setLanguage(const QString& language)
{
    const QString next = language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
    installTranslators();
    if (next == m_language)
        return;
    m_language = next;
    followQtLanguage();
    for (QQmlEngine* engine : std::as_const(m_engines))
        engine->retranslate();
    emit languageChanged();
}

void L10n::installTranslators()
{
    if (m_translatorInstalled || !QCoreApplication::instance())
        return;
    QCoreApplication::installTranslator(&m_translator);
    m_translatorInstalled = true;
    followQtLanguage();
}

// Qt's own texts (file dialogs, the text fields' context menus, standard
// buttons) are English in its sources: in Chinese they come from Qt's
// translations of the installed Qt, in English they stay as written.
// A QQmlApplicationEngine installs Qt's translations of the default locale
// of the moment it loads its first file (its own translators, children of
// the engine), above these and never following a later language: they are
// taken out, so the language of Qt's texts is this object's alone.
void L10n::followQtLanguage()
{
    if (!m_translatorInstalled)
        return;
    for (QQmlEngine* engine : std::as_const(m_engines))
        for (QTranslator* loaded : engine->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly))
            QCoreApplication::removeTranslator(loaded);
    if (isEnglish()) {
        if (m_qtInstalled)
            QCoreApplication::removeTranslator(&m_qtTranslator);
        m_qtInstalled = false;
        return;
    }
    if (m_qtTranslator.isEmpty()
        && !m_qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    if (!m_qtInstalled)
        m_qtInstalled = QCoreApplication::installTranslator(&m_qtTranslator);
}

void L10n::attachEngine(QQmlEngine* engine)
{
    installTranslators();
    if (!m_engines.contains(engine)) {
        m_engines.append(engine);
        connect(engine, &QObject::destroyed, this, [this, engine] { m_engines.removeAll(engine); });
    }
}

QString L10n::Translator::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText || !instance()->isEnglish())
        return {};
    return english(QString::fromUtf8(sourceText));
}
