#include "platform/first_frame.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include <memory>

#if defined(TESSALY_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace platform {

namespace {

#if defined(TESSALY_HAVE_XCB)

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

bool showWithFirstFrame(QQuickWindow& window, const std::function<void()>& show)
{
    bool placed = false;
#if defined(TESSALY_HAVE_XCB)
    if (xcb_connection_t* c = x11Connection()) {
        // Drawn off the screen while the window is hidden.
        const QImage picture = window.grabWindow();
        const QSize pixels = window.size() * window.devicePixelRatio();
        if (!picture.isNull() && picture.size() == pixels) {
            const auto id = xcb_window_t(window.winId());
            placed = setBackground(c, id, picture);
            if (placed) {
                auto once = std::make_shared<QMetaObject::Connection>();
                *once = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [c, id, once] {
                    QObject::disconnect(*once);
                    clearBackground(c, id);
                });
            }
        }
    }
#endif
    show();
    return placed;
}

}  // namespace platform
