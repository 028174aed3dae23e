// A small list page for the page-kit tests: named items with a delete
// (confirmed), a rename (prompted) and an action on an id; every server call
// is held until the test answers it.
#pragma once

#include "data/api.h"
#include "support/held_calls.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QStringList>

#include <initializer_list>

namespace testsupport {

// Objects {"id": "<name>_id", "name": "<name>"}.
inline QList<QJsonObject> items(std::initializer_list<const char*> names)
{
    QList<QJsonObject> out;
    for (const char* n : names)
        out << QJsonObject{{"id", QString::fromUtf8(n) + "_id"}, {"name", QString::fromUtf8(n)}};
    return out;
}

// A list page of named items with a delete, a rename (prompt) and a
// plain action; every server call waits for the test.
class TestPage final : public PageModel {
    Q_OBJECT

public:
    HeldCalls<QList<QJsonObject>> loads;
    HeldCalls<bool> calls;
    QStringList sent;   // "delete <id>", "rename <id> <name>", "poke <id>"

    explicit TestPage(QObject* parent = nullptr) : PageModel({"title", "subtitle"}, parent) {}
    // Leaves first, so the held calls that fail as their holders go find the
    // page gone, as a page's own calls do when it is closed mid-flight.
    ~TestPage() override { leave(); }

    Q_INVOKABLE void remove(int row)
    {
        const QJsonObject o = objectAt(row);
        doRemove(text(o, "id"), text(o, "name"));
    }
    void rename(int row) { doRename(text(objectAt(row), "id")); }
    // The id goes into a path: an empty one never leaves.
    void poke(const QString& id) { doPoke(id); }

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override { co_return co_await loads.call(); }
    QVariantMap formatRow(const QJsonObject& o) const override
    {
        return {{"title", shownText(o, "name")},
                {"subtitle", o.contains("note") ? shownText(o, "note") : QStringLiteral("编号 ") + text(o, "id")},
                {"key", text(o, "id")}};
    }

private:
    QCoro::Task<void> doRemove(QString id, QString name)
    {
        if (!co_await confirmFor(id, "删除“" + name + "”？", "删除后无法恢复。"))
            co_return;
        Action call = [this, id]() -> QCoro::Task<void> {
            sent << "delete " + id;
            co_await calls.call();
        };
        co_await runAction(std::move(call), QStringLiteral("已删除"));
    }
    QCoro::Task<void> doRename(QString id)
    {
        common::InputRequest request;
        request.title = "重命名";
        const std::optional<QString> name = co_await promptValue(request);
        if (!name)
            co_return;
        Action call = [this, id, value = *name]() -> QCoro::Task<void> {
            sent << "rename " + id + " " + value;
            co_await calls.call();
        };
        co_await runAction(std::move(call), QStringLiteral("名称已更新"));
    }
    QCoro::Task<void> doPoke(QString id)
    {
        Action call = [this, id]() -> QCoro::Task<void> {
            const QString segment = PlatformApi::pathSegment(id);
            sent << "poke " + segment;
            co_await calls.call();
        };
        co_await runAction(std::move(call), QStringLiteral("完成"));
    }
};

}  // namespace testsupport
