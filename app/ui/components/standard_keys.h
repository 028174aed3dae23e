// The platform's standard key sequences (StandardKey.Cancel, …) for the QML
// module: QtQuick registers the same names as a value type, which the QML
// tooling of this Qt version cannot resolve; as an uncreatable type of this
// module extended by QKeySequence's enums they resolve in both, with the
// same values.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class StandardKeys : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StandardKey)
    QML_UNCREATABLE("only names key sequences")
    QML_EXTENDED_NAMESPACE(QKeySequence)
};
