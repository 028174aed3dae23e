/*
 * Checks that preferences keep their types, both in the strict readers and on the way through a
 * JSON file. The readers are first tried on an in-memory fake. The file tests then write through
 * one JsonPreferenceStore and read through a second one on the same path, so a value that was only
 * held in memory would be noticed. Damaged files, failed writes and values that cannot be stored
 * follow. The file tests share one temporary folder, so each uses file names of its own.
 */
#include "platform/preferences.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using platform::JsonPreferenceStore;
using platform::PreferenceTypeError;

namespace {

// Puts exact bytes on disk, replacing earlier content, so that a test can prepare files the store
// itself would not write. The parent folder must exist. The file is closed when the function
// returns, before a store opens it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// "value:<text form>", "absent" or "type error" for a reader on one key.
QString outcome(const platform::PreferenceStore& store, const QString& reader, const QString& key)
{
    // Turns the three possible results into one string, so that a single data table can cover all
    // readers.
    try {
        if (reader == QLatin1String("text")) {
            const auto v = platform::readText(store, key);
            return v ? QStringLiteral("value:") + *v : QStringLiteral("absent");
        }
        if (reader == QLatin1String("bool")) {
            const auto v = platform::readBool(store, key);
            // The outer test asks whether a value exists, the inner one which value it is. Mixing
            // them up would report a stored false as absent.
            return v ? QStringLiteral("value:") + (*v ? QStringLiteral("true") : QStringLiteral("false"))
                     : QStringLiteral("absent");
        }
        // Any reader name other than "text" and "bool" ends up here.
        const auto v = platform::readNumber(store, key);
        // QString::number keeps six significant digits by default, so 2^40 = 1099511627776 comes
        // out as 1.09951e+12, the text the table expects.
        return v ? QStringLiteral("value:") + QString::number(*v) : QStringLiteral("absent");
    } catch (const PreferenceTypeError& e) {
        // The error must name the key that was read, so a wrong key gets a result that no row
        // expects.
        return e.key() == key ? QStringLiteral("type error") : QStringLiteral("wrong key in error");
    }
}

}  // namespace

class TestPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Places a name inside the temporary folder, which is removed together with the test object.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void strictReaders_data()
    {
        // An invalid QVariant in this column means that the key is not stored at all.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text as text") << QVariant(QStringLiteral("light")) << "text" << "value:light";
        QTest::newRow("absent text") << QVariant() << "text" << "absent";
        QTest::newRow("number is not a text") << QVariant(1) << "text" << "type error";
        QTest::newRow("bool is not a text") << QVariant(true) << "text" << "type error";
        QTest::newRow("bool as bool") << QVariant(false) << "bool" << "value:false";
        QTest::newRow("absent bool") << QVariant() << "bool" << "absent";
        // QVariant would convert this text to true by itself, so the reader has to look at the
        // stored type and not at whether a conversion works.
        QTest::newRow("text true is not a bool") << QVariant(QStringLiteral("true")) << "bool" << "type error";
        QTest::newRow("1 is not a bool") << QVariant(1) << "bool" << "type error";
        QTest::newRow("int as number") << QVariant(80) << "number" << "value:80";
        QTest::newRow("int64 as number") << QVariant(qint64(1) << 40) << "number" << "value:1.09951e+12";
        QTest::newRow("real as number") << QVariant(812.5) << "number" << "value:812.5";
        QTest::newRow("absent number") << QVariant() << "number" << "absent";
        QTest::newRow("numeric text is not a number") << QVariant(QStringLiteral("80")) << "number" << "type error";
        // Here too a conversion would succeed and give 1, so the type has to be checked first.
        QTest::newRow("bool is not a number") << QVariant(true) << "number" << "type error";
        QTest::newRow("list is not a text") << QVariant(QVariantList{1}) << "text" << "type error";
    }
    void strictReaders()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        testsupport::FakePreferenceStore store;
        // Absent rows leave the fake empty instead of storing an invalid value under the key.
        if (stored.isValid())
            store.values.insert(QStringLiteral("k"), stored);
        QCOMPARE(outcome(store, reader, QStringLiteral("k")), expected);
    }

    void roundTripKeepsTypesThroughTheFile()
    {
        // Neither "round" nor "trip" exists yet, so the first successful write has to create both
        // folders.
        const QString file = path(QStringLiteral("round/trip/preferences.json"));
        {
            // The inner block ends this store's life before the second one is opened, so what is
            // read later can come only from the file.
            JsonPreferenceStore store(file);
            QVERIFY(!store.value(QStringLiteral("theme")).isValid());
            QVERIFY(store.setValue(QStringLiteral("theme"), QStringLiteral("light")));
            QVERIFY(store.setValue(QStringLiteral("locale"), QStringLiteral("en")));
            QVERIFY(store.setValue(QStringLiteral("send_with_enter"), true));
            // The three window values go in as int, qint64 and double. readNumber() must give all
            // of them back as numbers.
            QVERIFY(store.setValue(QStringLiteral("win_x"), -8));
            QVERIFY(store.setValue(QStringLiteral("win_y"), qint64(80)));
            QVERIFY(store.setValue(QStringLiteral("win_w"), 1280.0));
            QVERIFY(store.setValue(QStringLiteral("win_h"), 820.5));
            QVERIFY(store.setValue(QStringLiteral("gone"), QStringLiteral("x")));
            QVERIFY(store.remove(QStringLiteral("gone")));
            // Removing a key that was never stored counts as success, so callers need not check
            // for it first.
            QVERIFY(store.remove(QStringLiteral("never there")));
        }
        JsonPreferenceStore again(file);
        QCOMPARE(platform::readText(again, QStringLiteral("theme")), std::optional<QString>(QStringLiteral("light")));
        QCOMPARE(platform::readText(again, QStringLiteral("locale")), std::optional<QString>(QStringLiteral("en")));
        QCOMPARE(platform::readBool(again, QStringLiteral("send_with_enter")), std::optional<bool>(true));
        QCOMPARE(platform::readNumber(again, QStringLiteral("win_x")), std::optional<double>(-8));
        QCOMPARE(platform::readNumber(again, QStringLiteral("win_y")), std::optional<double>(80));
        QCOMPARE(platform::readNumber(again, QStringLiteral("win_w")), std::optional<double>(1280));
        QCOMPARE(platform::readNumber(again, QStringLiteral("win_h")), std::optional<double>(820.5));
        // The whole number 1280.0 was stored as a double but comes back as an integer, while 820.5
        // stays a double. Code that uses value() directly must expect both, and readNumber() hides
        // the difference.
        QCOMPARE(again.value(QStringLiteral("win_w")).metaType().id(), int(QMetaType::LongLong));
        QCOMPARE(again.value(QStringLiteral("win_h")).metaType().id(), int(QMetaType::Double));
        QVERIFY(!again.value(QStringLiteral("gone")).isValid());
        // Types are told apart after the round trip.
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readBool(again, QStringLiteral("theme")));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readText(again, QStringLiteral("send_with_enter")));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readText(again, QStringLiteral("win_x")));
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("preferences.json")});
    }

    void unreadableFilesReadAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the bytes start with a zero, where a constructor without a
        // length would stop and produce an empty array.
        QTest::newRow("garbage") << QByteArray("\x00\xFF{theme", 7);
        QTest::newRow("truncated") << QByteArray("{\"theme\":\"li");
        // Valid JSON, but its top level is not an object, so there are no keys to read.
        QTest::newRow("array") << QByteArray("[\"theme\"]");
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableFilesReadAsEmpty()
    {
        QFETCH(QByteArray, content);
        // The row's name is part of the file name, so no row finds the file that an earlier row
        // repaired.
        const QString file = path(QStringLiteral("corrupt-%1.json").arg(QTest::currentDataTag()));
        writeFile(file, content);
        JsonPreferenceStore store(file);
        QVERIFY(!store.value(QStringLiteral("theme")).isValid());
        // The next change replaces the broken file with a sound one.
        QVERIFY(store.setValue(QStringLiteral("theme"), QStringLiteral("dark")));
        // A fresh store proves that the repaired content reached the disk.
        JsonPreferenceStore again(file);
        QCOMPARE(platform::readText(again, QStringLiteral("theme")), std::optional<QString>(QStringLiteral("dark")));
    }

    void handWrittenValuesOfOtherTypesFailTheReaders()
    {
        const QString file = path(QStringLiteral("hand.json"));
        // Each key holds valid JSON of a type its reader does not take: a list, a null, a text and
        // an object.
        writeFile(file, "{\"theme\":[\"dark\"],\"locale\":null,\"send_with_enter\":\"true\",\"win_w\":{\"v\":1}}");
        JsonPreferenceStore store(file);
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readText(store, QStringLiteral("theme")));
        QCOMPARE(platform::readText(store, QStringLiteral("locale")), std::nullopt);  // null: absent
        // The quoted "true" must fail here as it does in strictReaders, so loading from a file
        // does not soften the types.
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readBool(store, QStringLiteral("send_with_enter")));
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, platform::readNumber(store, QStringLiteral("win_w")));
    }

    void failedWriteKeepsWhatWasStored()
    {
        const QString blocker = path(QStringLiteral("blocker"));
        writeFile(blocker, "a file, not a folder");
        // The parent of this path is a regular file, so the folder cannot be created and every
        // write has to fail.
        JsonPreferenceStore store(blocker + QStringLiteral("/preferences.json"));
        QVERIFY(!store.setValue(QStringLiteral("theme"), QStringLiteral("light")));
        // A value whose write failed must not be left in memory, or the program would show a
        // setting that is gone at the next start.
        QVERIFY(!store.value(QStringLiteral("theme")).isValid());

        // A store whose file can no longer be replaced keeps its last value
        // (here a folder has taken the file's place).
        const QString sub = path(QStringLiteral("taken"));
        QVERIFY(QDir().mkpath(sub));
        const QString file = sub + QStringLiteral("/preferences.json");
        JsonPreferenceStore taken(file);
        QVERIFY(taken.setValue(QStringLiteral("theme"), QStringLiteral("light")));
        QVERIFY(QFile::remove(file));
        // Makes a folder with the file's own name and puts another folder in it, so that a file
        // cannot be written or moved there.
        QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        QVERIFY(!taken.setValue(QStringLiteral("theme"), QStringLiteral("dark")));
        // A removal has to rewrite the file as well, so it fails in the same way and must leave
        // the key in place.
        QVERIFY(!taken.remove(QStringLiteral("theme")));
        QCOMPARE(platform::readText(taken, QStringLiteral("theme")), std::optional<QString>(QStringLiteral("light")));
    }

    void refusesValuesItCannotKeep()
    {
        JsonPreferenceStore store(path(QStringLiteral("refuse.json")));
        // A list is refused when it is stored, so the caller learns of it at once and not when a
        // reader fails later.
        QVERIFY(!store.setValue(QStringLiteral("k"), QStringList{QStringLiteral("a")}));
        // JSON has no way to write infinity.
        QVERIFY(!store.setValue(QStringLiteral("k"), std::numeric_limits<double>::infinity()));
        QVERIFY(!store.value(QStringLiteral("k")).isValid());
        // Refused values must not even create the file.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("refuse.json"))));
    }

    void defaultFileLiesInCompanyAndProductFolder()
    {
        // Both names go into the path, so they have to be set before it is asked for.
        QCoreApplication::setOrganizationName(QStringLiteral("TessalyAi"));
        QCoreApplication::setApplicationName(QStringLiteral("TessalyAi"));
        QStandardPaths::setTestModeEnabled(true);
        const QString file = JsonPreferenceStore::defaultFilePath();
        // Switched off before the check below, because a failed check leaves the function at once
        // and would keep test mode on.
        QStandardPaths::setTestModeEnabled(false);
        // Only the end is compared, since the leading folders depend on the platform and the user.
        QVERIFY2(file.endsWith(QStringLiteral("/TessalyAi/TessalyAi/preferences.json")), qPrintable(file));
    }
};

// The store needs no window, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
