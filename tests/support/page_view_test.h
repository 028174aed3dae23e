// The base of the page-view tests against the stand-in: a StandinTest that
// also brings the light theme back after each test, and runs the rows of a
// test's "opened in English" table.
//
//     class TestFilesView : public testsupport::PageViewTest {
//         Q_OBJECT
//     private slots:
//         void englishAtStart_data() { englishColumns(); QTest::newRow("files") << ...; }
//         void englishAtStart() { checkEnglishAtStart([&](auto& c, auto& o) { return open(c, o); }); }
//     };
//
// A test that declares its own cleanup replaces the base's.
#pragma once

#include "core/tech_theme.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/standin_test.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace testsupport {

class PageViewTest : public StandinTest {
    Q_OBJECT

protected:
    // The columns of an englishAtStart table: the page's component, the
    // object name of its root and the texts of the table that the page
    // shows as written.
    static void englishColumns()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QStringList>("asWritten");
    }

    // The current row of that table: with English chosen at start,
    // `open(component, objectName)` gives a screen (with a `view`) whose page,
    // once idle, shows no Chinese text of the table but those as written;
    // saves <row>_en_light.png and <row>_en_dark.png.
    template <typename Open>
    static void checkEnglishAtStart(Open&& open)
    {
        QFETCH(QString, component);
        QFETCH(QString, objectName);
        QFETCH(QStringList, asWritten);
        StartLanguage english;
        auto s = open(component, objectName);
        QVERIFY(s);
        checkEnglishPage(s->view, objectName, asWritten, QString(QTest::currentDataTag()).replace(' ', '_') + "_en");
    }

private slots:
    void cleanup() { Theme::instance()->setDark(false); }
};

}  // namespace testsupport
