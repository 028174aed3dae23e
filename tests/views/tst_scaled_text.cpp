// Texts on a scaled screen (150 %) as a person sees them, drawn through
// OpenGL on a display of the test's own (Xvfb, the program's render loop):
// every glyph of a text has its ink where the text's layout puts it. The
// browser page's empty state and the compact sign-in footer lost single
// glyphs there ("尚未启动 览器", "Tessaly i · 2.5.2").
#include "core/tech_theme.h"
#include "support/view_fixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

constexpr double kScale = 1.5;

// The first item below `item` showing exactly `text`.
QQuickItem* textItem(QQuickItem* item, const QString& text)
{
    if (item->property("text").toString() == text && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = textItem(child, text))
            return found;
    return nullptr;
}

int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Pixels at least halfway from the background to the text's colour.
int ink(const QImage& image, const QRect& box, QRgb background, QRgb color)
{
    const int threshold = distance(color, background) / 2;
    int count = 0;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += distance(image.pixel(x, y), background) >= threshold ? 1 : 0;
        }
    return count;
}

// The ink of one character drawn alone by the raster engine, at the
// screen's scale, in its colour on its background.
int inkAlone(const QFont& font, const QString& character, QRgb background, QRgb color)
{
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * kScale);
    const QFontMetricsF metrics(scaled);
    QImage image(int(metrics.horizontalAdvance(character)) + 8, int(metrics.height()) + 8, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(scaled);
    painter.setPen(QColor(color));
    painter.drawText(QPointF(4, 4 + metrics.ascent()), character);
    painter.end();
    return ink(image, image.rect(), background, color);
}

// The characters of a one-line text item whose ink in the window's picture
// is less than a quarter of what the character has drawn alone (a glyph
// drawn thinner in place keeps more than that; a glyph not drawn has none).
QStringList missingGlyphs(QQuickWindow* window, QQuickItem* item)
{
    const QImage picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QString text = item->property("text").toString();
    const QFont font = item->property("font").value<QFont>();
    const QFontMetricsF metrics(font);
    const qreal contentWidth = item->property("contentWidth").toReal();
    const int align = item->property("horizontalAlignment").toInt();
    qreal left = 0;
    if (align == Qt::AlignHCenter)
        left = (item->width() - contentWidth) / 2;
    else if (align == Qt::AlignRight)
        left = item->width() - contentWidth;
    const QPointF origin = item->mapToScene(QPointF(left, 0));
    const QRgb background = picture.pixel(int((origin.x() - 2) * kScale), int(origin.y() * kScale));
    // The text's colour: the pixel of its line farthest from the background.
    const QRect line(QPoint(int(origin.x() * kScale), int(origin.y() * kScale)),
                     QPoint(int((origin.x() + contentWidth) * kScale), int((origin.y() + item->height()) * kScale)));
    QRgb color = background;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            if (distance(picture.pixel(x, y), background) > distance(color, background))
                color = picture.pixel(x, y);
    QStringList missing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString character = text.mid(i, 1);
        if (character.trimmed().isEmpty())
            continue;
        const qreal from = metrics.horizontalAdvance(text.left(i));
        const qreal to = metrics.horizontalAdvance(text.left(i + 1));
        const QRect box(QPoint(int((origin.x() + from) * kScale), int(origin.y() * kScale)),
                        QPoint(int((origin.x() + to) * kScale), int((origin.y() + item->height()) * kScale)));
        const int shown = ink(picture, box, background, color);
        const int alone = inkAlone(font, character, background, color);
        if (shown * 4 < alone)
            missing << QStringLiteral("%1 (%2 of %3)").arg(character).arg(shown).arg(alone);
    }
    return missing;
}

}  // namespace

class TestScaledText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), kScale);
    }

    // Every glyph of the text is drawn, in the light and the dark theme.
    void everyGlyphIsDrawn_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shot");
        QTest::addColumn<QSize>("size");
        QTest::newRow("browser empty state")
            << QByteArray("import QtQuick\nimport TessalyAi\nRectangle { color: Theme.surface; EmptyState { anchors.fill: parent; icon: \"globe\";"
                          " title: \"尚未启动浏览器\"; message: \"启动后画面会出现在这里，点击与移动会转发到远程页面。\" } }\n")
            << QStringLiteral("尚未启动浏览器") << QStringLiteral("scaled_text_empty_state") << QSize(1000, 700);
        QTest::newRow("compact sign-in footer")
            << QByteArray("import QtQuick\nimport TessalyAi\nRectangle { color: Theme.surface; MobileLoginPage { anchors.fill: parent } }\n") << QStringLiteral("TessalyAi · 2.5.2")
            << QStringLiteral("scaled_text_compact_sign_in") << QSize(400, 760);
    }
    void everyGlyphIsDrawn()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, text);
        QFETCH(QString, shot);
        QFETCH(QSize, size);
        testsupport::ViewFixture view;
        QVERIFY2(view.load(qml, {}, size), qPrintable(view.errors()));
        for (const bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            QVERIFY(view.settle(200));
            QQuickItem* item = textItem(view.window()->contentItem(), text);
            QVERIFY(item);
            const QStringList missing = missingGlyphs(view.window(), item);
            view.screenshot(shot + (dark ? "_dark" : "_light"));
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        }
        Theme::instance()->setDark(false);
    }
};

// A display of the test's own with OpenGL, scaled to 150 %: the platform is
// chosen when the application starts.
int main(int argc, char** argv)
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1920x1280x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted() || !xvfb.waitForReadyRead(15000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    qunsetenv("QT_QUICK_BACKEND");
    qputenv("QSG_RENDER_LOOP", "basic");
    int code = 0;
    {
        QApplication app(argc, argv);
        TestScaledText test;
        code = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return code;
}

#include "tst_scaled_text.moc"
