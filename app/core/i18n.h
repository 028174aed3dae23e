// The UI language. Chinese is the source language of every text; English
// comes only from the translation table. A text missing from the table shows
// in Chinese.
//
// C++ translates with L10n::tr(chinese). QML marks the texts that translate
// with qsTr("中文"): the L10n translator answers them from the same table, and
// a change of language re-evaluates those bindings (QQmlEngine::retranslate).
// Destination titles of the workspace go through L10n::dest(id, chineseTitle).
//
// The language is process-wide: L10n::notifier() is the observable value
// (languageChanged), L10n::code() reads it, L10n::set() changes it. Only "en"
// selects English; any other code ("EN", "en-US", "") selects "zh".
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QTranslator>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class L10n : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "zh" or "en".
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool english READ isEnglish NOTIFY languageChanged)

public:
    static L10n* instance();
    static L10n* create(QQmlEngine*, QJSEngine*);

    // The text in the current language.
    static QString tr(const QString& chinese);
    // The English text of the table, or an empty string when it has none.
    static QString english(const QString& chinese);
    // The destination's English title in English when the table has one,
    // else the given Chinese title.
    static QString dest(const QString& destinationId, const QString& chineseTitle);

    // The process-wide language value and its change signal (languageChanged).
    static L10n* notifier() { return instance(); }
    // "zh" or "en".
    static QString code() { return instance()->m_language; }
    static bool en() { return instance()->isEnglish(); }
    // The "Accept-Language" header value of every request: "en-US" or "zh-CN".
    static QString acceptLanguage() { return en() ? QStringLiteral("en-US") : QStringLiteral("zh-CN"); }
    // The default locale of the language: en_US or zh_CN.
    static QLocale locale()
    {
        return en() ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);
    }
    // Same as instance()->setLanguage(code).
    static void set(const QString& code) { instance()->setLanguage(code); }

    QString language() const { return m_language; }
    bool isEnglish() const { return m_language == QLatin1String("en"); }
    // Switches the language ("en" or anything else for Chinese) and notifies.
    void setLanguage(const QString& language);

    // Registers an engine whose qsTr() bindings follow the language.
    void attachEngine(QQmlEngine* engine);

    Q_INVOKABLE QString translate(const QString& chinese) const { return tr(chinese); }
    Q_INVOKABLE QString destinationTitle(const QString& id, const QString& chineseTitle) const
    {
        return dest(id, chineseTitle);
    }

signals:
    void languageChanged();

private:
    L10n();
    class Translator : public QTranslator {
    public:
        QString translate(const char* context, const char* sourceText,
                          const char* disambiguation, int n) const override;
        bool isEmpty() const override { return false; }
    };
    void installTranslators();
    void followQtLanguage();

    Translator m_translator;
    bool m_translatorInstalled = false;
    // Qt's own translation for Chinese, installed while the language is Chinese.
    QTranslator m_qtTranslator;
    bool m_qtInstalled = false;
    QString m_language = QStringLiteral("zh");
    QList<QQmlEngine*> m_engines;
};
