// Readable tinted text: a status colour on its own faint fill is made dark or
// light enough to read at 4.5:1, in its own hue, and left alone when it
// already reads.
#include "core/tech_theme.h"

#include <QtTest>

class TestThemeContrast : public QObject {
    Q_OBJECT

private slots:
    void ratioOfKnownPairs()
    {
        QCOMPARE(qRound(Theme::contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(Theme::contrastRatio(QColor("#777777"), QColor("#777777")), 1.0);
        // Either order gives the same ratio.
        QCOMPARE(Theme::contrastRatio(QColor("#16A34A"), Qt::white),
                 Theme::contrastRatio(Qt::white, QColor("#16A34A")));
        // Translucent black at 10 % over white is a pale grey.
        QCOMPARE(Theme::composite(QColor::fromRgb(0, 0, 0, 0x1A), Qt::white).name(), QString("#e5e5e5"));
    }

    void pillTexts_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("toneName");     // a colour, or the theme's "outline" or "error"
        QTest::addColumn<bool>("chromatic");   // the hue is kept
        for (bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("%s outline", theme) << dark << "outline" << false;
            QTest::addRow("%s error", theme) << dark << "error" << true;
            QTest::addRow("%s translucent grey", theme) << dark << "#28808080" << false;
            QTest::addRow("%s green", theme) << dark << "#16A34A" << true;
            QTest::addRow("%s amber", theme) << dark << "#D97706" << true;
        }
    }
    void pillTexts()
    {
        QFETCH(bool, dark);
        QFETCH(QString, toneName);
        QFETCH(bool, chromatic);
        Theme* theme = Theme::instance();
        theme->setDark(dark);
        const QColor tone = toneName == "outline" ? theme->outline()
                          : toneName == "error"   ? theme->error()
                                                  : QColor(toneName);
        QColor fillColour = tone;
        fillColour.setAlphaF(0.12f);
        const QColor fill = Theme::composite(fillColour, theme->card());
        const QColor text = Theme::pillText(tone, 0.12, theme->card());
        QVERIFY2(Theme::contrastRatio(text, fill) >= 4.5,
                 qPrintable(QString("%1 on %2").arg(text.name(), fill.name())));
        if (chromatic)
            QVERIFY2(qAbs(text.toHsl().hslHue() - tone.toHsl().hslHue()) <= 3,
                     qPrintable(QString("%1 from %2").arg(text.name(), tone.name())));
        theme->setDark(false);
    }

    // The focus ring reads at 3:1 on every ground a focusable control stands
    // on, and on its own halo line, which in turn stands apart from the fill
    // of a filled button, so the pair shows on the card as on the button.
    void focusRingStandsOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void focusRingStandsOut()
    {
        QFETCH(bool, dark);
        Theme* theme = Theme::instance();
        theme->setDark(dark);
        const QColor ring = theme->focusRing();
        const QList<std::pair<const char*, QColor>> grounds{
            {"card", theme->card()},
            {"surface", theme->surface()},
            {"field", theme->fieldFill()},
            {"sidebar", theme->surfaceContainerLow()},
            {"selected chip", theme->chipSelected()},
            {"selected segment", theme->secondaryContainer()},
            {"halo", theme->focusRingHalo()}};
        for (const auto& [name, ground] : grounds) {
            const QColor opaque = Theme::composite(ground, theme->card());
            QVERIFY2(Theme::contrastRatio(ring, opaque) >= 3.0,
                     qPrintable(QString("%1 on %2 (%3): %4:1").arg(ring.name(), name, opaque.name())
                                    .arg(Theme::contrastRatio(ring, opaque))));
        }
        const qreal overButton = std::max(Theme::contrastRatio(theme->focusRingHalo(), theme->primary()),
                                          Theme::contrastRatio(ring, theme->primary()));
        QVERIFY2(overButton >= 2.5, qPrintable(QString::number(overButton)));
        theme->setDark(false);
    }

    void readableTextStaysAsItIs()
    {
        QCOMPARE(Theme::readableOn(Qt::black, Qt::white), QColor(Qt::black));
        QCOMPARE(Theme::readableOn(QColor("#1D4ED8"), Qt::white), QColor("#1D4ED8"));
        // Only as far as needed: just above the bar, not all the way to black.
        const QColor grey = Theme::readableOn(QColor("#BBBBBB"), Qt::white);
        QVERIFY(Theme::contrastRatio(grey, Qt::white) >= 4.5);
        QVERIFY(Theme::contrastRatio(grey, Qt::white) < 5.0);
        // On a dark ground it lightens.
        const QColor light = Theme::readableOn(QColor("#444444"), QColor("#232324"));
        QVERIFY(light.lightness() > 0x44);
        QVERIFY(Theme::contrastRatio(light, QColor("#232324")) >= 4.5);
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"
