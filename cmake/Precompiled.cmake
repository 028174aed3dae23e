# Precompiled headers: the Qt, QCoro and standard headers that most files of a
# target include, parsed once per target instead of once per file. The test
# executables share the one of their support library. A file never relies on
# them: each still includes what it uses, so the build is the same without
# them (TESSALY_PCH=OFF).
option(TESSALY_PCH "Precompile the headers most files include" ON)

set(TESSALY_PCH_HEADERS
  <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QVariantMap> <QPointer>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QUrl> <QTimer> <QDateTime>
  <QtQml/qqmlregistration.h> <QQmlEngine> <QCoro/QCoroTask>
  <algorithm> <chrono> <functional> <memory> <optional> <utility>)

# The app's layers and library.
function(tessaly_precompile target)
  if(TESSALY_PCH)
    target_precompile_headers(${target} PRIVATE ${TESSALY_PCH_HEADERS})
  endif()
endfunction()

# A test support library: the above with the test and Quick headers. Qt Test
# defines its folder for each source folder, so a folder of tests takes the
# header of a library of its own folder.
function(tessaly_precompile_tests target)
  if(TESSALY_PCH)
    target_precompile_headers(${target} PRIVATE ${TESSALY_PCH_HEADERS}
      <QtTest> <QSignalSpy> <QQuickItem> <QQuickWindow> <QQmlComponent>)
  endif()
endfunction()

# A target built with the same flags as `from` takes its precompiled header.
function(tessaly_precompile_like target from)
  if(TESSALY_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
