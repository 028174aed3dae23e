// The window control and the tray icon over real Qt objects (offscreen).
#include "platform/system_tray.h"
#include "platform/window_control.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

class TestQtWindowControl : public QObject {
    Q_OBJECT
private slots:
    void interceptsClosing()
    {
        QWindow window;
        window.setGeometry(100, 100, 900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The control is attached to a window that is already on screen, so interception has to
        // work without having seen it being shown.
        platform::QtWindowControl control(&window);
        QSignalSpy closes(&control, &platform::WindowControl::closeRequested);

        control.setCloseIntercepted(true);
        // close() gives false because the close was refused. The window stays visible, and the
        // program learns of the wish from one closeRequested signal.
        QVERIFY(!window.close());
        QCOMPARE(closes.size(), 1);
        QVERIFY(window.isVisible());

        control.setCloseIntercepted(false);
        QVERIFY(window.close());
        // A close that goes through sends no request, so the count stays at 1.
        QCOMPARE(closes.size(), 1);
        QVERIFY(!window.isVisible());
    }

    void boundsAndVisibility()
    {
        QWindow window;
        window.setGeometry(100, 100, 900, 700);
        platform::QtWindowControl control(&window);
        QSignalSpy moves(&control, &platform::WindowControl::moved);
        QSignalSpy resizes(&control, &platform::WindowControl::resized);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(control.isVisible());

        control.setBounds(QRect(120, 90, 1000, 720));
        // Geometry changes can arrive through the event loop, so this and the two signal checks
        // are retried instead of tested once.
        QTRY_COMPARE(control.bounds(), QRect(120, 90, 1000, 720));
        QTRY_VERIFY(moves.size() >= 1);
        QTRY_VERIFY(resizes.size() >= 1);

        control.hide();
        QVERIFY(!control.isVisible());
        // Minimized while hidden, so show() has to clear that state as well as make the window
        // visible.
        window.setWindowStates(Qt::WindowMinimized);
        control.show();
        QVERIFY(control.isVisible());
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    }

    void reportsScreens()
    {
        QWindow window;
        platform::QtWindowControl control(&window);
        const QList<QRect> screens = control.screenGeometries();
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        QVERIFY(!screens.isEmpty());
        // The primary screen comes first, and the area is the available one, without space
        // reserved by the system.
        QCOMPARE(screens[0], QGuiApplication::primaryScreen()->availableGeometry());
    }

    void trayIconLoadsTheBundledIcon()
    {
        platform::QtTrayIcon tray;
        tray.setToolTip("TessalyAi");
        tray.setMenu({{"show", "显示主界面"}, {QString(), QString()}, {"exit", "退出"}});
        tray.setIcon(":/assets/tray.png");
        tray.setIcon(":/assets/tray.ico");
        // An icon that cannot be loaded is reported by an exception, not by an empty icon.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tray.setIcon(":/assets/missing.png"));
        tray.remove();
        // A second removal must do no harm.
        tray.remove();
    }
};

QTEST_MAIN(TestQtWindowControl)
#include "tst_qt_window_control.moc"
