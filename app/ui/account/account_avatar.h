// The signed-in user's round picture: the address of a stored avatar path,
// the initial drawn when there is none, and the fetch of the image itself.
//
// The image is fetched with a client of its own (not PlatformApi's, and no
// proxy), with the TLS settings of the server connection. The access token
// goes along only to the server's own origin (scheme, host and port of the
// base URL); redirects are followed by hand, at most kMaxRedirects, and each
// hop decides afresh whether it may carry the token, so the token never
// follows a redirect to another origin.
//
//     AvatarImage { controller: page.controller; address: page.avatarAddress }
#pragma once

#include "app_export.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "state/app_controller.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace account_avatar {

inline constexpr int kMaxRedirects = 5;
inline constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

// The absolute address of a stored avatar path: none for "", the path
// itself when it begins with "http", else the base URL (without "/api")
// followed by the path, with a "/" between them when the path has none.
TESSALY_APP_EXPORT std::optional<QUrl> absoluteAddress(const QString& avatarUrl, const QUrl& baseUrl);

// True when both addresses have the same scheme, host and port (a missing
// port counts as the scheme's default).
TESSALY_APP_EXPORT bool sameOrigin(const QUrl& a, const QUrl& b);

// The first grapheme cluster of the name ("?" for an empty name), so a name
// that begins with an emoji or a character outside the basic plane shows
// that whole character.
TESSALY_APP_EXPORT QString initial(const QString& name);

// What to fetch and with which credentials.
struct FetchRequest {
    QUrl address;
    QUrl baseUrl;
    std::optional<QString> token;
    QSslConfiguration tls;
};

// The image bytes, following redirects by hand (each hop re-checked); throws
// std::runtime_error when the image cannot be loaded.
TESSALY_APP_EXPORT QCoro::Task<QByteArray> fetch(QNetworkAccessManager& client, FetchRequest request);

}  // namespace account_avatar

class TESSALY_APP_EXPORT AvatarImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Its PlatformApi gives the base URL, the token and the TLS settings.
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The absolute address ("" for none).
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit AvatarImage(QQuickItem* parent = nullptr);
    ~AvatarImage() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QString address() const { return m_address; }
    void setAddress(const QString& address);
    bool ready() const { return !m_image.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void controllerChanged();
    void addressChanged();
    void readyChanged();

private:
    void start();
    QCoro::Task<void> load(StillWanted wanted);

    QPointer<AppController> m_controller;
    QString m_address;
    QImage m_image;
    QNetworkAccessManager* m_client = nullptr;
    int m_generation = 0;
};
