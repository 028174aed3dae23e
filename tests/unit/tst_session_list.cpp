/*
 * Checks how conversations are grouped into titled day sections, searched, and read from a JSON
 * list reply. Many tests build conversations with chosen times, group them against a fixed moment,
 * 10 May 2024 at 09:00, and compare the rendered text. The reload, reply and large-list tests
 * instead compare the result with a plainer calculation done here. Two pieces of process-wide
 * state matter: the time zone, set once at the start, and the language, set again before each test
 * row. A test that changes the zone has to put it back itself.
 */
#include "core/i18n.h"
#include "core/json.h"
#include "data/models.h"
#include "state/session_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <array>
#include <ctime>

namespace {
Conversation conv(const QString& id, const QString& title, qint64 lastActive, qint64 createdAt = 0, bool pinned = false)
{
    Conversation c;
    c.threadId = id;
    c.title = title;
    c.lastActive = lastActive;
    c.createdAt = createdAt;
    c.pinned = pinned;
    return c;
}
// "title:id,id|title:id"
QString render(const QList<ConversationSection>& sections)
{
    QStringList parts;
    for (const auto& s : sections) {
        QStringList ids;
        for (const auto& c : s.conversations)
            ids.append(c.threadId);
        // A section without conversations would show as "title:", so comparing the whole text also
        // proves that empty sections are left out.
        parts.append(s.title + ":" + ids.join(','));
    }
    return parts.join('|');
}
qint64 at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    // The date is read as local time, so the result depends on the zone last set. Under CST-8,
    // midnight on 10 May is 16:00 UTC on 9 May.
    return QDateTime(QDate(y, m, d), QTime(h, min, s)).toSecsSinceEpoch();
}
// The reader of a list reply, spelled out: every object of the decoded
// answer through the record reader, an empty answer as no list.
QList<Conversation> readOneByOne(const QByteArray& body)
{
    QList<Conversation> out;
    // The decoded text is tested, not the raw bytes: a lone byte order mark has three bytes but is
    // expected to count as empty.
    if (json::decodeUtf8(body).isEmpty())
        return out;
    for (const QJsonObject& o : models::objects(json::parseAny(body)))
        out.append(Conversation::fromJson(o));
    return out;
}
// A list reply: "id:title:activity[:pinned][:key]" per conversation.
QByteArray reply(const QStringList& rows)
{
    QJsonArray array;
    for (const QString& row : rows) {
        // Splitting keeps empty parts, so "c::123" gives an empty title with the time still at
        // index 2. An empty fourth part means not pinned and holds the place when a key follows.
        const QStringList f = row.split(':');
        array.append(QJsonObject{{"thread_id", f[0]},
                                 {"title", f[1]},
                                 {"last_active", f[2].toLongLong()},
                                 {"created_at", f[2].toLongLong() - 60},
                                 {"pinned", f.size() > 3 && f[3] == "pinned"},
                                 {"session_key", f.size() > 4 ? f[4] : "agent:main:" + f[0]},
                                 {"conversation_mode", "craft"}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
void setTimeZone(const char* tz)
{
    // Setting TZ alone is not enough: tzset makes the C library read it again. The change affects
    // the whole process and lasts until the next call.
    qputenv("TZ", tz);
    tzset();
}
}  // namespace

class TestSessionList : public QObject {
    Q_OBJECT
private slots:
    // POSIX notation reverses the sign, so CST-8 is eight hours ahead of UTC. It has no daylight
    // saving, which makes each day 86400 seconds long.
    void initTestCase() { setTimeZone("CST-8"); }
    // Runs before each test row, so the switch to English in one test does not reach the next.
    void init() { L10n::set("zh"); }

    void dayBoundaries_data()
    {
        QTest::addColumn<qint64>("activity");
        QTest::addColumn<QString>("section");
        QTest::newRow("midnight today") << at(2024, 5, 10) << QString::fromUtf8("今天");
        QTest::newRow("future") << at(2024, 5, 12, 8) << QString::fromUtf8("今天");
        QTest::newRow("last second of yesterday") << at(2024, 5, 9, 23, 59, 59) << QString::fromUtf8("昨天");
        QTest::newRow("midnight yesterday") << at(2024, 5, 9) << QString::fromUtf8("昨天");
        QTest::newRow("a second before yesterday") << at(2024, 5, 8, 23, 59, 59) << QString::fromUtf8("近 7 天");
        // The week section reaches back six days from today's midnight: 10 May minus 6 * 86400
        // seconds is 4 May 00:00, which still belongs to it. One second less is "earlier".
        QTest::newRow("midnight six days before") << at(2024, 5, 4) << QString::fromUtf8("近 7 天");
        QTest::newRow("a second earlier") << at(2024, 5, 3, 23, 59, 59) << QString::fromUtf8("更早");
        QTest::newRow("negative") << qint64(-5) << QString::fromUtf8("更早");
    }
    void dayBoundaries()
    {
        QFETCH(qint64, activity);
        QFETCH(QString, section);
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        const auto sections = session_list::buildConversationSections({conv("c", "t", activity)}, now, "");
        QCOMPARE(render(sections), section + ":c");
    }

    void activityFallsBackToCreation()
    {
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        // Creation time counts only where activity is 0. "active" was created today at 02:00 but
        // last used yesterday, so it goes under yesterday; "zero" has neither time and lands in
        // the oldest section.
        const QList<Conversation> list = {conv("zero", "", 0, 0), conv("created", "", 0, at(2024, 5, 10, 1)),
                                          conv("active", "", at(2024, 5, 9, 1), at(2024, 5, 10, 2))};
        QCOMPARE(render(session_list::buildConversationSections(list, now, "")),
                 QString::fromUtf8("今天:created|昨天:active|更早:zero"));
    }

    void orderAndPinned()
    {
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        // Pinned conversations skip both the day sections and the sort: p-old stays ahead of
        // p-new, as listed, although it is months older. The others run newest first, so b at
        // 08:00 precedes a at 01:00.
        const QList<Conversation> list = {
            conv("p-old", "", at(2024, 1, 1), 0, true), conv("a", "", at(2024, 5, 10, 1)),
            conv("b", "", at(2024, 5, 10, 8)), conv("p-new", "", at(2024, 5, 10, 8, 30), 0, true),
            conv("c", "", at(2024, 5, 7)), conv("d", "", at(2023, 1, 1)), conv("e", "", at(2024, 5, 9, 12))};
        const QList<Conversation> copy = list;
        QCOMPARE(render(session_list::buildConversationSections(list, now, "")),
                 QString::fromUtf8("置顶:p-old,p-new|今天:b,a|昨天:e|近 7 天:c|更早:d"));
        QCOMPARE(list.size(), copy.size());
        QCOMPARE(list.first().threadId, QString("p-old"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("result");
        QTest::newRow("blank query") << QString::fromUtf8(" \t\u3000") << "x:Alpha,beta,untitled,Gamma";
        QTest::newRow("empty query") << "" << "x:Alpha,beta,untitled,Gamma";
        QTest::newRow("upper matches lower") << "BET" << "x:beta";
        QTest::newRow("lower matches upper") << "alp" << "x:Alpha";
        QTest::newRow("trimmed") << "  gam " << "x:Gamma";
        // The untitled conversation matches by the name shown for it in the current language,
        // which init() has set to Chinese.
        QTest::newRow("part of the untitled name") << QString::fromUtf8("灵感") << "x:untitled";
        QTest::newRow("whole untitled name") << QString::fromUtf8("新的灵感") << "x:untitled";
        QTest::newRow("nothing") << "zzz" << "";
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QString, result);
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        const qint64 t = at(2024, 5, 10, 8);
        const QList<Conversation> list = {conv("Alpha", "Alpha plan", t), conv("beta", "beta notes", t - 1),
                                          conv("untitled", "", t - 2), conv("Gamma", "GAMMA", t - 3)};
        QString rendered = render(session_list::buildConversationSections(list, now, query));
        // Today's title becomes "x" to keep the expected rows short. Without a match there is no
        // section, and so nothing to replace.
        rendered.replace(QString::fromUtf8("今天"), "x");
        QCOMPARE(rendered, result);
    }

    // A search read from the list's lowered titles finds what lowering each
    // title finds: never across two titles, once per title, untitled ones
    // as their shown name, in a list out of order too.
    void searchWithSearchIndex_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        // Laid end to end, "plan" and "dog door" would contain "nd"; a match must not span that
        // join.
        QTest::newRow("end of one title and start of the next") << "nd" << "";
        QTest::newRow("whole title") << "plan" << "a";
        // "dog door" holds the letter three times and must still be found once. b comes before d
        // because it is three seconds newer.
        QTest::newRow("twice in one title") << "o" << "b,d";
        QTest::newRow("upper case found in lower") << "DOG" << "b";
        // The capital letter lowers to an i plus a combining dot, so the lowered title has nine
        // code units where the original has eight. Offsets in lowered text therefore cannot be
        // worked out from the original lengths.
        QTest::newRow("lowering that lengthens") << QString::fromUtf8("i̇s") << "c";
        QTest::newRow("untitled by its shown name") << QString::fromUtf8("灵感") << "p,e";
        QTest::newRow("zero in the needle") << QStringView(u"x\0y", 3).toString() << "f";
        QTest::newRow("last title") << "yz" << "f";
        QTest::newRow("nothing") << "zzz" << "";
    }
    void searchWithSearchIndex()
    {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        const qint64 t = at(2024, 5, 10, 8);
        // Listed out of activity order, so the grouping sorts.
        const QList<Conversation> list = {conv("a", "Plan", t - 5),          conv("b", "dog door", t),
                                          conv("c", QString::fromUtf8("İstanbul"), t - 2),
                                          conv("p", "", t - 9, 0, true),     conv("d", "zoo", t - 3),
                                          conv("e", "", t - 4),              conv("f", QStringView(u"x\0yz", 4).toString(), t - 8)};
        const session_list::SearchIndex titles = session_list::SearchIndex::of(list);
        QVERIFY(titles.madeOf(list));
        const ConversationGroups plain = session_list::groupConversations(list, now, query);
        const ConversationGroups indexed = session_list::groupConversations(list, now, query, &titles);
        QStringList found;
        // The order holds positions in the input list, not conversations, so they mean something
        // only together with that same list.
        for (const int position : indexed.order)
            found << list.at(position).threadId;
        QCOMPARE(found.join(','), ids);
        QCOMPARE(indexed.order, plain.order);
        QCOMPARE(indexed.sizes, plain.sizes);
    }

    // A list reply read as a reload reads it (records equal to the shown
    // list's taken from it) against the same reply read record by record:
    // the same conversations in the same order, grouped the same, and the
    // shown list itself when nothing changed.
    void reloadedListIsTheListRead_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<bool>("unchanged");
        const qint64 t = at(2024, 5, 10, 8);
        // Steps back in hours from 08:00 on 10 May: 0, 30, 50 and 200 fall today, yesterday, on 8
        // May and on 2 May. With b pinned, the shown list therefore has a conversation in each
        // kind of section.
        const auto n = [t](int back) { return QString::number(t - back * 3600); };
        const QStringList shown{"a:Report:" + n(0), "b:周报:" + n(1) + ":pinned", "c::" + n(30), "d:release plan:" + n(50),
                                "e:Bug:" + n(200)};
        QTest::newRow("equal") << shown << shown << true;
        QTest::newRow("first load") << QStringList() << shown << false;
        QTest::newRow("nothing left") << shown << QStringList() << false;
        QStringList moved = shown;
        moved.removeAt(3);
        // The moved record gets a newer time as well as the first place, and the records before
        // its old place shift by one. Pairing old and new records by position alone would miss
        // those that are still equal.
        moved.prepend("d:release plan:" + QString::number(t + 60));
        QTest::newRow("one moved to the top") << shown << moved << false;
        QStringList renamed = shown;
        renamed[2] = "c:report draft:" + n(30);
        QTest::newRow("renamed") << shown << renamed << false;
        QStringList keyed = shown;
        // Title, times and pinned state stay as shown; only session_key differs. Comparing just
        // what the list displays would wrongly keep the old record.
        keyed[4] = "e:Bug:" + n(200) + "::agent:other:e";
        QTest::newRow("a field the rows do not show") << shown << keyed << false;
        QTest::newRow("removed and added") << shown
                                           << QStringList{"f:new:" + n(0), shown[0], shown[1], shown[3], shown[4]}
                                           << false;
        QTest::newRow("reordered") << shown << QStringList{shown[4], shown[2], shown[0], shown[3], shown[1]} << false;
        // Two records carry the id "a" with different times, while the count still equals that of
        // the shown list. Neither the size nor a lookup by id alone can tell that the list
        // changed.
        QTest::newRow("listed twice") << shown << QStringList{shown[0], shown[1], shown[2], shown[3], "a:Report:" + n(300)}
                                      << false;
    }
    void reloadedListIsTheListRead()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, loaded);
        QFETCH(bool, unchanged);
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        const QList<Conversation> before = readOneByOne(reply(shown));
        const QList<Conversation> expected = readOneByOne(reply(loaded));
        const QList<Conversation> got = models::sharingRecords(models::conversationsOf(reply(loaded)), before);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got.at(i) == expected.at(i), qPrintable(QString::number(i)));
        // QList copies share one buffer, so equal data pointers mean that the shown list itself
        // came back. Equal contents in a separate buffer would fail the "equal" row.
        QCOMPARE(got.constData() == before.constData(), unchanged);
        for (const QString& query : {QString(), QStringLiteral("re")}) {
            const ConversationGroups a = session_list::groupConversations(got, now, query);
            const ConversationGroups b = session_list::groupConversations(expected, now, query);
            QCOMPARE(a.order, b.order);
            QCOMPARE(a.sizes, b.sizes);
            const session_list::SearchIndex index = session_list::SearchIndex::of(got);
            QCOMPARE(session_list::groupConversations(got, now, query, &index).order, b.order);
        }
        // A record as it was is the shown one, its texts shared.
        for (const Conversation& c : got) {
            for (const Conversation& was : before) {
                // Equal pointers show that the id's characters are held once and not copied. This
                // is required only of records equal in full; a renamed or moved one may have its
                // own text.
                if (was == c)
                    QCOMPARE(c.threadId.constData(), was.threadId.constData());
            }
        }
    }

    // A reply the reader takes as no list, a list, or a failure.
    void listReplyBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");   // -1: fails to decode
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("byte order mark alone") << QByteArray("\xEF\xBB\xBF") << 0;
        // The mark is accepted only when nothing follows it; in front of a list it makes the reply
        // fail.
        QTest::newRow("byte order mark before the list") << QByteArray("\xEF\xBB\xBF[{\"thread_id\":\"a\"}]") << -1;
        QTest::newRow("null") << QByteArray("null") << 0;
        // Valid JSON that is not an array counts as no list, and stray values inside an array are
        // skipped. A record without thread_id, by contrast, fails the whole reply.
        QTest::newRow("an object") << QByteArray("{\"thread_id\":\"a\"}") << 0;
        QTest::newRow("other values among the records") << QByteArray("[1,{\"thread_id\":\"a\"},\"x\"]") << 1;
        QTest::newRow("a record without its id") << QByteArray("[{\"title\":\"a\"}]") << -1;
        QTest::newRow("not UTF-8") << QByteArray("[{\"thread_id\":\"\xC3\x28\"}]") << -1;
        QTest::newRow("not JSON") << QByteArray("[{") << -1;
    }
    void listReplyBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        if (count < 0) {
            QVERIFY_THROWS_EXCEPTION(json::DecodeError, models::conversationsOf(body));
            QVERIFY_THROWS_EXCEPTION(json::DecodeError, readOneByOne(body));
            return;
        }
        const QList<Conversation> got = models::conversationsOf(body);
        QCOMPARE(got.size(), count);
        QVERIFY(got == readOneByOne(body));
    }

    // The grouping's order against a plain stable sort of the same list, on
    // orders and spreads of times the sort treats differently.
    void orderOfLargeLists_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("newest first, as the server sends") << "sorted";
        QTest::newRow("shuffled") << "shuffled";
        QTest::newRow("oldest first") << "reversed";
        QTest::newRow("few distinct times") << "ties";
        QTest::newRow("times far apart and negative") << "wide";
    }
    void orderOfLargeLists()
    {
        QFETCH(QString, shape);
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        const qint64 nowSecs = now.toSecsSinceEpoch();
        QRandomGenerator rng(7);
        QList<Conversation> list;
        for (int i = 0; i < 5000; ++i) {
            qint64 t = nowSecs - qint64(rng.bounded(400 * 86'400));
            // This leaves twelve possible times: four hours on each of three days, five days
            // apart. Among 5000 records many must share a time, which tests that equal times keep
            // their list order.
            if (shape == "ties")
                t = nowSecs - 3600 * qint64(rng.bounded(4)) - 86'400 * qint64(rng.bounded(3) * 5);
            // The shift keeps values below 2^62, so with either sign the difference between two
            // times still fits in qint64.
            if (shape == "wide")
                t = qint64(rng.generate64() >> 2) * (rng.bounded(2) ? 1 : -1);
            list.append(conv(QString::number(i), "", t, 0, i % 37 == 0));
        }
        if (shape == "sorted" || shape == "reversed") {
            std::stable_sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) {
                return session_list::activityTime(a) > session_list::activityTime(b);
            });
            if (shape == "reversed")
                std::reverse(list.begin(), list.end());
        }

        QList<Conversation> pinned, rest;
        for (const Conversation& c : std::as_const(list))
            (c.pinned ? pinned : rest).append(c);
        // Stability matters: records with equal times must keep their list order, or the expected
        // ids of the "ties" shape would not be well defined. The pinned ones are left unsorted, as
        // the grouping should leave them.
        std::stable_sort(rest.begin(), rest.end(), [](const Conversation& a, const Conversation& b) {
            return session_list::activityTime(a) > session_list::activityTime(b);
        });
        QStringList expected;
        for (const Conversation& c : std::as_const(pinned) + rest)
            expected << c.threadId;

        const ConversationGroups groups = session_list::groupConversations(list, now, "");
        QStringList ids;
        for (const int position : groups.order)
            ids << list.at(position).threadId;
        // Within a section the order is by time; sections follow each other by time too.
        QCOMPARE(ids, expected);
        QCOMPARE(groups.size(ConversationSectionKind::pinned), int(pinned.size()));
        // Each of the others in its day's section.
        const qint64 today = session_list::dayStart(now);
        std::array<int, ConversationGroups::kSections> sizes{};
        sizes[0] = int(pinned.size());
        for (const Conversation& c : std::as_const(rest)) {
            const qint64 t = session_list::activityTime(c);
            // After the check for no time, the first limit that fits decides, so the limits must
            // run from newest to oldest. Steps of 86400 seconds match calendar days here because
            // the zone has no daylight saving.
            const auto kind = t <= 0                      ? ConversationSectionKind::earlier
                              : t >= today                ? ConversationSectionKind::today
                              : t >= today - 86'400       ? ConversationSectionKind::yesterday
                              : t >= today - 6 * 86'400   ? ConversationSectionKind::lastWeek
                                                          : ConversationSectionKind::earlier;
            ++sizes[std::size_t(kind)];
        }
        QCOMPARE(groups.sizes, sizes);
    }

    void emptyInput()
    {
        QVERIFY(session_list::buildConversationSections({}, QDateTime::currentDateTime(), "").isEmpty());
    }

    void englishTitles()
    {
        L10n::set("en");
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 0));
        // One conversation per section, so each title appears once. p has no time at all and is
        // still listed under Pinned.
        const QList<Conversation> list = {conv("p", "", 0, 0, true), conv("t", "", at(2024, 5, 10, 1)),
                                          conv("y", "", at(2024, 5, 9, 1)), conv("w", "", at(2024, 5, 6)),
                                          conv("e", "", 0)};
        QCOMPARE(render(session_list::buildConversationSections(list, now, "")),
                 QString("Pinned:p|Today:t|Yesterday:y|Last 7 days:w|Earlier:e"));
    }

    void daylightSavingMovesBoundaries()
    {
        // US Eastern time: clocks went forward at 02:00 on 10 March 2024, so
        // that day had 23 hours. The boundaries are fixed second counts from
        // today's midnight, so "yesterday" starts at 23:00 on 9 March.
        setTimeZone("EST5EDT,M3.2.0,M11.1.0");
        const QDateTime now(QDate(2024, 3, 11), QTime(9, 0));
        // The week limit shifts in the same way: 6 * 86400 seconds before midnight on 11 March is
        // 23:00 on 4 March, which separates late-4th from early-4th.
        const QList<Conversation> list = {conv("late-9th", "", at(2024, 3, 9, 23, 30)),
                                          conv("early-9th", "", at(2024, 3, 9, 22, 59, 59)),
                                          conv("late-4th", "", at(2024, 3, 4, 23, 30)),
                                          conv("early-4th", "", at(2024, 3, 4, 22, 59, 59))};
        const QString rendered = render(session_list::buildConversationSections(list, now, ""));
        // The zone goes back before the comparison, because a failing QCOMPARE returns at once and
        // would leave the process in Eastern time.
        setTimeZone("CST-8");
        QCOMPARE(rendered, QString::fromUtf8("昨天:late-9th|近 7 天:early-9th,late-4th|更早:early-4th"));
    }
};

QTEST_GUILESS_MAIN(TestSessionList)
#include "tst_session_list.moc"
