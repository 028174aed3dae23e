// The base of the tests against the stand-in: it starts the stand-in once
// (no proxy from the environment in the way) and resets its world before
// each test. A test that declares its own initTestCase or init replaces the
// base's one of that name.
#pragma once

#include "support/standin.h"

#include <QObject>
#include <QtTest>

namespace testsupport {

class StandinTest : public QObject {
    Q_OBJECT

protected:
    Standin standin;

private slots:
    void initTestCase()
    {
        clearProxyEnvironment();
        QVERIFY2(standin.start(), qPrintable(standin.error()));
    }
    void init() { standin.reset(); }
};

}  // namespace testsupport
