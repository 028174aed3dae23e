// The row rules of the knowledge and library pages: which answer keys name
// a base, a document or a library, what a row shows when fields are
// missing, who may write a library, how mounted ids are read and switched,
// the document statuses and the new skill's template.
#include "data/models.h"
#include "ui/workbench/knowledge_desktop_page.h"
#include "ui/workbench/libraries_page.h"
#include "ui/workbench/library_detail.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object. A typing
// mistake in a row's JSON therefore shows up as missing fields and not as a parse error.
QJsonObject object(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Only the id and the role are set; the other fields keep their defaults.
UserProfile user(qint64 id, const QString& role)
{
    UserProfile u;
    u.id = id;
    u.role = role;
    return u;
}

}  // namespace

// The rules are called without creating a page model, so no backend is involved: each row turns a
// piece of JSON into the value that a page would show or decide on.
class TestLibraryRows : public QObject {
    Q_OBJECT

private slots:
    // Only a JSON false switches the page off. A "usable" that is present and not null decides
    // alone; otherwise "feature_enabled" is looked at. Missing fields, and values of another type,
    // leave the page usable.
    void capability_data()
    {
        QTest::addColumn<QString>("capability");   // "" for none
        QTest::addColumn<bool>("usable");
        QTest::newRow("no capability object") << "" << true;
        QTest::newRow("usable false") << R"({"usable":false,"feature_enabled":true})" << false;
        QTest::newRow("usable true wins over the feature") << R"({"usable":true,"feature_enabled":false})" << true;
        QTest::newRow("usable missing: the feature decides") << R"({"feature_enabled":false})" << false;
        QTest::newRow("usable null: the feature decides") << R"({"usable":null,"feature_enabled":false})" << false;
        // The text "false" is not the boolean false, so it does not switch anything off. The same
        // holds for the number 0 in the next row.
        QTest::newRow("usable as text") << R"({"usable":"false"})" << true;
        QTest::newRow("usable as number") << R"({"usable":0})" << true;
        QTest::newRow("feature as text") << R"({"feature_enabled":"no"})" << true;
        QTest::newRow("empty object") << "{}" << true;
    }
    void capability()
    {
        QFETCH(QString, capability);
        QFETCH(bool, usable);
        // No capability object and an empty one are separate cases. The optional stays unset for
        // "" but holds an empty object for "{}".
        std::optional<QJsonObject> given;
        if (!capability.isEmpty())
            given = object(capability);
        QCOMPARE(KnowledgeDesktopPageModel::knowledgeUsable(given), usable);
    }

    // The key comes from whichever id field is present. A document's title is its name, else its
    // path, else its id. Its subtitle is "status", else "index_status", else a fixed text, and
    // status words are shown untranslated.
    void knowledgeRows_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("key");
        QTest::newRow("base: kb_id, no name, no description")
            << false << R"({"kb_id":"kb_7"})" << "kb_7" << "" << "kb_7";
        // A numeric id becomes text, 12 to "12", so that keys can be compared as strings.
        QTest::newRow("base: numeric id and a description")
            << false << R"({"id":12,"name":"手册","description":"常见问题"})" << "手册" << "常见问题" << "12";
        QTest::newRow("document without any status") << true << R"({"id":"d1","name":"a.md"})" << "a.md" << "已上传"
                                                      << "d1";
        QTest::newRow("document: index_status as it comes")
            << true << R"({"doc_id":"d2","path":"/docs/b.pdf","index_status":"indexing"})" << "/docs/b.pdf"
            << "indexing" << "d2";
        // An empty "status" counts as missing and lets "index_status" speak. With neither name nor
        // path, the title falls back to the id.
        QTest::newRow("document: empty status falls to index_status")
            << true << R"({"document_id":"d3","status":"","index_status":"ready"})" << "d3" << "ready" << "d3";
        QTest::newRow("document: status untranslated") << true << R"({"id":"d4","name":"c","status":"failed"})"
                                                       << "c" << "failed" << "d4";
        // A name that looks like an authorization header is suppressed. The title stays empty here
        // and does not fall back to the id, as it does for a missing name.
        QTest::newRow("document: text that must not be shown")
            << true << R"({"id":"d5","name":"Bearer abc","status":"ok"})" << "" << "ok" << "d5";
    }
    void knowledgeRows()
    {
        QFETCH(bool, document);
        QFETCH(QString, json);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, key);
        const QJsonObject o = object(json);
        const QVariantMap row =
            document ? KnowledgeDesktopPageModel::documentRow(o) : KnowledgeDesktopPageModel::baseRow(o);
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("key").toString(), key);
    }

    // Bases and packages follow different rules. A base is writable for its owner or an
    // administrator, and its "can_write" is ignored. A package goes by "can_write" alone, which
    // must be the boolean true, so neither ownership nor the administrator role helps. The
    // signed-in user in these rows has id 2.
    void writable_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("role");   // "" for no signed-in user
        QTest::addColumn<bool>("writable");
        QTest::newRow("own base") << true << R"({"owner_user_id":2})" << "user" << true;
        // The owner id must be a JSON number. The text "2" does not match the user id 2, although
        // library keys accept both forms.
        QTest::newRow("own id as text does not match") << true << R"({"owner_user_id":"2"})" << "user" << false;
        QTest::newRow("another user's base") << true << R"({"owner_user_id":1,"can_write":true})" << "user" << false;
        QTest::newRow("any base for an administrator") << true << R"({"owner_user_id":1})" << "admin" << true;
        // Without a user there is nobody to match the owner, and a missing owner must not count as
        // a match.
        QTest::newRow("base without owner, no user") << true << R"({"can_write":true})" << "" << false;
        QTest::newRow("package can_write true") << false << R"({"can_write":true,"owner_user_id":1})" << "user"
                                                << true;
        QTest::newRow("package can_write missing, own") << false << R"({"owner_user_id":2})" << "user" << false;
        QTest::newRow("package can_write as text") << false << R"({"can_write":"true"})" << "admin" << false;
    }
    void writable()
    {
        QFETCH(bool, knowledge);
        QFETCH(QString, library);
        QFETCH(QString, role);
        QFETCH(bool, writable);
        // Left unset when the role is empty, which is how a row says that nobody is signed in.
        std::optional<UserProfile> signedIn;
        if (!role.isEmpty())
            signedIn = user(2, role);
        QCOMPARE(LibrariesPageModel::writableFor(object(library), knowledge, signedIn), writable);
    }

    void libraryRows_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("key");
        QTest::newRow("base known by knowledge_base_id, no description")
            << true << R"({"knowledge_base_id":"kb_9","name":"规范","doc_count":3})" << "规范" << "暂无简介"
            << "3 个文档" << "kb_9";
        // When both id fields are present, "id" wins. A library without a name keeps an empty
        // title, while a missing description and count get a placeholder and 0.
        QTest::newRow("id wins over knowledge_base_id") << true << R"({"id":"a","knowledge_base_id":"b"})" << ""
                                                        << "暂无简介" << "0 个文档" << "a";
        // A name given as a list is joined with line breaks, and a description given by language
        // uses its "zh" text. The count comes from "skill_count" here and from "doc_count" for a
        // base.
        QTest::newRow("package with a multilingual description")
            << false << R"({"id":"p1","name":["数据","套件"],"description":{"zh":"表格","en":"Tables"},"skill_count":2})"
            << "数据\n套件" << "表格" << "2 项技能" << "p1";
        QTest::newRow("package without a count") << false << R"({"id":"p2","name":"写作"})" << "写作" << "暂无简介"
                                                 << "0 项技能" << "p2";
    }
    void libraryRows()
    {
        QFETCH(bool, knowledge);
        QFETCH(QString, library);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, size);
        QFETCH(QString, key);
        const QVariantMap row = LibrariesPageModel::libraryRow(object(library), knowledge, false, false);
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("description").toString(), description);
        QCOMPARE(row.value("size").toString(), size);
        QCOMPARE(row.value("key").toString(), key);
        // The row's key must equal what idOf finds, or an action started from a row could address
        // another library.
        QCOMPARE(libraries::idOf(object(library)), key);
    }

    // A missing key or null means that nothing is mounted. Any other value that is not a list is
    // an error, so that a malformed answer is not taken for an empty list.
    void mountedIds_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("fails");
        QTest::newRow("key missing") << R"({"name":"x"})" << QStringList{} << false;
        QTest::newRow("null") << R"({"k":null})" << QStringList{} << false;
        // The number 7 becomes "7" and the second "b" is dropped. The first appearance sets the
        // order, which gives b, 7, a.
        QTest::newRow("in order, numbers as text, each once")
            << R"({"k":["b",7,"a","b"]})" << QStringList{"b", "7", "a"} << false;
        QTest::newRow("a text is not a list") << R"({"k":"a"})" << QStringList{} << true;
        QTest::newRow("an object is not a list") << R"({"k":{"a":1}})" << QStringList{} << true;
    }
    void mountedIds()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, ids);
        QFETCH(bool, fails);
        const QJsonValue value = QJsonDocument::fromJson(answer.toUtf8()).object();
        // Only the fact that something is thrown matters, so the base class is expected. The early
        // return is needed because a row that fails has no list to compare.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(std::exception, LibrariesPageModel::mountedIdsIn(value, "k"));
            return;
        }
        QCOMPARE(LibrariesPageModel::mountedIdsIn(value, "k"), ids);
    }

    void switching()
    {
        const QStringList two{"kb_1", "kb_2"};
        // A new id goes to the end. The extra parentheses keep the macro from splitting the braced
        // list at its commas.
        QCOMPARE(LibrariesPageModel::switched(two, "kb_3", true), (QStringList{"kb_1", "kb_2", "kb_3"}));
        // Switching on an id that is already there changes nothing; it is neither doubled nor
        // moved.
        QCOMPARE(LibrariesPageModel::switched(two, "kb_1", true), two);
        QCOMPARE(LibrariesPageModel::switched(two, "kb_1", false), QStringList{"kb_2"});
        QCOMPARE(LibrariesPageModel::switched(QStringList{"kb_2"}, "kb_2", false), QStringList{});
    }

    // Four exact lower-case words have their own text. Anything else, including a missing status,
    // falls back to the waiting text, so an unknown word from the server is never shown raw.
    void documentStatus_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pending") << QJsonValue("pending") << "等待处理";
        QTest::newRow("processing") << QJsonValue("processing") << "处理中";
        QTest::newRow("ready") << QJsonValue("ready") << "可用";
        QTest::newRow("failed") << QJsonValue("failed") << "处理失败";
        QTest::newRow("unknown word") << QJsonValue("indexing") << "等待同步";
        QTest::newRow("upper case is another word") << QJsonValue("READY") << "等待同步";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "等待同步";
    }
    void documentStatus()
    {
        QFETCH(QJsonValue, status);
        QFETCH(QString, shown);
        QCOMPARE(LibraryDetailModel::statusText(status), shown);
    }

    // The second argument tells a document (true) from a skill (false), and that choice decides
    // which fields give the subtitle and the key.
    void itemRows()
    {
        // Title: filename, else name, else empty; the key is the id or the slug.
        QVariantMap row = LibraryDetailModel::itemRow(object(R"({"id":"d","filename":"a.pdf","name":"b"})"), true);
        QCOMPARE(row.value("title").toString(), QString("a.pdf"));
        // The object has no status, so the subtitle is the same fallback text as for an unknown
        // one.
        QCOMPARE(row.value("subtitle").toString(), QString("等待同步"));
        QCOMPARE(row.value("key").toString(), QString("d"));
        row = LibraryDetailModel::itemRow(object(R"({"slug":"s","description":{"zh":"说明"}})"), false);
        // Neither a filename nor a name is given. The title stays empty and does not borrow the
        // slug, which serves only as the key.
        QCOMPARE(row.value("title").toString(), QString());
        QCOMPARE(row.value("subtitle").toString(), QString("说明"));
        QCOMPARE(row.value("key").toString(), QString("s"));
        // A skill is named by its slug, not its id.
        QCOMPARE(LibraryDetailModel::itemId(object(R"({"id":"x","slug":"y"})"), false), QString("y"));
    }

    // The name is placed into the header between the two "---" lines. The text is compared whole,
    // so the line breaks and the blank lines around the body count too.
    void skillTemplate()
    {
        QCOMPARE(LibraryDetailModel::skillTemplate("周报"),
                 QString("---\nname: 周报\ndescription: 描述这个技能的用途\n---\n\n请在这里编写技能操作说明。\n"));
    }
};

// This runs with a full application object, unlike the other tests here, which need only a core
// one.
QTEST_MAIN(TestLibraryRows)
#include "tst_library_rows.moc"
