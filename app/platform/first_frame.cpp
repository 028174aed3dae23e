#include "platform/first_frame.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

#if defined(TESSALY_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace platform {

namespace {

#if defined(TESSALY_HAVE_XCB)

// How long the unseen first frame may take before the window is put on the
// screen without it.
constexpr int kUnseenFrameLimitMs = 3000;

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Makes `picture` the background of the X window; false when the window's
// depth takes no 32-bit pixels or the server refuses.
bool setBackground(xcb_connection_t* c, xcb_window_t window, const QImage& picture)
{
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return false;
    const quint8 depth = geometry->depth;
    std::free(geometry);
    if (depth != 24 && depth != 32)
        return false;
    // 0xffRRGGBB words: the server's 32-bit pixels of depth 24 and 32 (opaque).
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (xcb_request_check(c, xcb_create_pixmap_checked(c, depth, pixmap, window, quint16(pixels.width()),
                                                       quint16(pixels.height())))) {
        return false;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // In bands of rows that fit one request.
    const qsizetype stride = pixels.bytesPerLine();
    const qsizetype room = qsizetype(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int band = int(qMax<qsizetype>(1, room / stride));
    for (int top = 0; top < pixels.height(); top += band) {
        const int rows = qMin(band, pixels.height() - top);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, quint16(pixels.width()), quint16(rows), 0,
                      qint16(top), 0, depth, quint32(stride * rows), pixels.constScanLine(top));
    }
    xcb_free_gc(c, gc);
    const quint32 background = pixmap;
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &background);
    // The window keeps what it uses.
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return true;
}

void clearBackground(xcb_connection_t* c, xcb_window_t window)
{
    const quint32 none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(c);
}

#endif

}  // namespace

#if defined(TESSALY_HAVE_XCB)

namespace {

// The window's way to the screen: inside `hold`, an X window that is never
// mapped, it is shown and draws its first frame with its own graphics
// context, unseen; that frame becomes its background, and it is moved onto
// the screen's root window at its place.
struct Showing {
    QPointer<QQuickWindow> window;
    xcb_connection_t* c = nullptr;
    xcb_window_t id = 0;
    xcb_window_t root = 0;
    xcb_window_t hold = 0;
    qint16 x = 0;
    qint16 y = 0;
    std::function<void()> show;
    std::function<void()> onScreen;
    QMetaObject::Connection drawn;
    bool done = false;
};

void putOnScreen(const std::shared_ptr<Showing>& s)
{
    if (s->done)
        return;
    s->done = true;
    QObject::disconnect(s->drawn);
    if (!s->window)
        return;
    QQuickWindow& window = *s->window;
    // Drawn again with what the first frame compiled, and read back.
    const QImage picture = window.grabWindow();
    const QSize pixels = window.size() * window.devicePixelRatio();
    if (!picture.isNull() && picture.size() == pixels && setBackground(s->c, s->id, picture)) {
        auto once = std::make_shared<QMetaObject::Connection>();
        xcb_connection_t* c = s->c;
        const xcb_window_t id = s->id;
        *once = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [c, id, once] {
            QObject::disconnect(*once);
            clearBackground(c, id);
        });
    }
    // Mapped where it stands: viewable from here on, its background painted
    // by the server until its next frame.
    xcb_reparent_window(s->c, s->id, s->root, s->x, s->y);
    xcb_destroy_window(s->c, s->hold);
    xcb_flush(s->c);
    s->show();
    if (s->onScreen)
        s->onScreen();
}

// Starts the unseen first frame; false when the window cannot be held.
bool showHeld(QQuickWindow& window, xcb_connection_t* c, const std::function<void()>& show,
              const std::function<void()>& onScreen)
{
    auto s = std::make_shared<Showing>();
    s->window = &window;
    s->c = c;
    s->id = xcb_window_t(window.winId());
    s->show = show;
    s->onScreen = onScreen;
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, s->id), nullptr);
    if (!geometry)
        return false;
    s->root = geometry->root;
    s->x = geometry->x;
    s->y = geometry->y;
    const quint16 width = geometry->width;
    const quint16 height = geometry->height;
    std::free(geometry);
    s->hold = xcb_generate_id(c);
    const quint32 overrideRedirect = 1;
    if (xcb_request_check(c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, s->hold, s->root, s->x, s->y, width,
                                                       height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                                                       &overrideRedirect))) {
        return false;
    }
    xcb_reparent_window(c, s->id, s->hold, 0, 0);
    xcb_flush(c);
    // The first frame swapped (into the unseen window) puts it on the
    // screen, after the swap's own work; so does a time limit, should no
    // frame come.
    s->drawn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [s] {
        QObject::disconnect(s->drawn);
        QTimer::singleShot(0, s->window, [s] { putOnScreen(s); });
    });
    QTimer::singleShot(kUnseenFrameLimitMs, &window, [s] { putOnScreen(s); });
    // Shown in Qt's sense only: raised and activated once it is on the screen.
    window.setVisible(true);
    return true;
}

}  // namespace

#endif

void showWithFirstFrame(QQuickWindow& window, const std::function<void()>& show,
                        const std::function<void()>& onScreen)
{
#if defined(TESSALY_HAVE_XCB)
    if (xcb_connection_t* c = x11Connection(); c && showHeld(window, c, show, onScreen))
        return;
#endif
    show();
    if (onScreen)
        onScreen();
}

}  // namespace platform
