// Screens opened in a chosen language the way the program opens them at
// start (TS_LOCALE or the profile language): the language and the default
// locale are chosen before the screen is built. Chinese comes back when the
// scope ends.
//
//     testsupport::StartLanguage english;   // "en"
//     auto s = openPageScreen(standin, "FilesPage", "filesPage");
//     QVERIFY2(s->view.untranslatedTexts().isEmpty(), ...);
#pragma once

#include "core/i18n.h"

#include <QLocale>
#include <QString>

namespace testsupport {

class StartLanguage {
public:
    explicit StartLanguage(const QString& code = QStringLiteral("en"))
    {
        select(code);
        current() = L10n::code();
    }
    ~StartLanguage()
    {
        current().clear();
        select(QStringLiteral("zh"));
    }
    StartLanguage(const StartLanguage&) = delete;
    StartLanguage& operator=(const StartLanguage&) = delete;

    // The language a root object of the test reads as its environment's
    // forced choice: the chosen one while a scope is open, else "" (none).
    static QString environment() { return current(); }

private:
    static QString& current()
    {
        static QString code;
        return code;
    }
    static void select(const QString& code)
    {
        L10n::set(code);
        QLocale::setDefault(L10n::locale());
    }
};

}  // namespace testsupport
