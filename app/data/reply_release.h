// The end of a reply that an exchange owns: one still running is aborted,
// then the reply is released. A reply that has already failed is not
// aborted: its end is on its way, and an abort would make the transport
// report a second failure for it.
#pragma once

#include <QNetworkReply>

namespace reply_release {

inline void abortIfRunning(QNetworkReply* reply)
{
    if (reply && !reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}

inline void release(QNetworkReply* reply)
{
    if (!reply)
        return;
    abortIfRunning(reply);
    reply->deleteLater();
}

}  // namespace reply_release
