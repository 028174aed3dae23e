// The workspace frame as a page sees it: records where the page navigates.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace testsupport {

class FakeWorkspace : public QObject {
    Q_OBJECT
public:
    QStringList navigated;
    Q_INVOKABLE void navigate(const QString& id) { navigated << id; }
    Q_INVOKABLE void newChat() {}
};

}  // namespace testsupport
