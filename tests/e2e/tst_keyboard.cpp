// The real program driven by the keyboard alone (xdotool key events, no
// pointer): sign in, pick a conversation in the sidebar, write and send,
// decide an approval card, edit an assistant and save it, and answer the
// close dialog. Each step finds the control it needs by pressing Tab until
// the probe reports the keyboard in it.
#include "e2e_fixture.h"

#include <QtTest>

using namespace e2e;

namespace {

const QString kReplyEnd = QStringLiteral("需要的话我可以继续细化。");

}  // namespace

class TestKeyboard : public Case {
    Q_OBJECT
public:
    TestKeyboard() : Case(false) {}

private:
    // The shown item (object name exact, or starting with it when `prefix`)
    // that holds the keyboard, if any.
    std::optional<Item> focused(const QString& name, bool prefix)
    {
        for (const Item& item : h.program()->find(Find{name, !prefix}))
            if (item.focus && (prefix ? item.objectName.startsWith(name) : item.objectName == name))
                return item;
        return std::nullopt;
    }
    // Presses Tab until the keyboard is in the item; nothing when `most`
    // presses did not bring it there.
    std::optional<Item> tabTo(const QString& name, bool prefix = false, int most = 80)
    {
        for (int i = 0; i <= most; ++i) {
            std::optional<Item> found;
            waitUntil([&] { return (found = focused(name, prefix)).has_value(); }, i == 0 ? 50 : 250);
            if (found)
                return found;
            h.key("Tab");
        }
        qWarning("Tab did not reach \"%s\"", qPrintable(name));
        h.screenshot("keyboard-tab-" + name);
        return std::nullopt;
    }
    // Waits until the keyboard is in the item.
    std::optional<Item> waitFocus(const QString& name, bool prefix = false)
    {
        std::optional<Item> found;
        waitUntil([&] { return (found = focused(name, prefix)).has_value(); });
        return found;
    }

private slots:
    void everyStepByKeys()
    {
        QVERIFY(h.launch());
        QVERIFY(h.waitFor(Find{"loginPage", true}));

        // Sign in: the two fields, then Enter on "登录工作台".
        QVERIFY(tabTo("account"));
        h.type("demo");
        QVERIFY(tabTo("password"));
        h.type("demo1234");
        QVERIFY(tabTo("submit"));
        h.key("Return");
        QVERIFY(h.waitFor(Find{"workspace", true}, 30000));
        h.standin().waitForSignInLoads();

        // Pick the second conversation of the sidebar: Tab to the list, Down, Enter.
        const std::optional<Item> first = tabTo("thread-", true);
        QVERIFY(first);
        h.key("Down");
        std::optional<Item> second;
        QVERIFY(waitUntil([&] {
            second = focused("thread-", true);
            return second && second->objectName != first->objectName;
        }));
        const QString threadId = second->objectName.mid(7);
        h.key("Return");
        QVERIFY(waitUntil([&] {
            return !h.requests("GET", "/api/agents/*/threads/" + threadId + "/history").isEmpty();
        }));

        // Write and send with Ctrl+Enter (Enter alone starts a new line
        // unless the preferences say otherwise).
        QVERIFY(tabTo("composerField"));
        h.type("hello from the keyboard");
        h.key("ctrl+Return");
        QVERIFY(waitUntil([this] { return h.sentOnChat().contains("hello from the keyboard"); }));
        QVERIFY(h.waitFor(Find{kReplyEnd}, 30000));
        QVERIFY(h.turnOver());

        // An approval card: Space on "approve", Enter on "确认并继续".
        QVERIFY(tabTo("composerField"));
        h.type("please approve the plan");
        h.key("ctrl+Return");
        QVERIFY(h.waitFor(Find{"需要你的决定", true}, 30000));
        QVERIFY(tabTo("approvalChoice_0_approve"));
        h.key("space");
        QVERIFY(tabTo("approvalConfirm"));
        QVERIFY(waitUntil([&] {
            const std::optional<Item> confirm = focused("approvalConfirm", false);
            return confirm && confirm->enabled;
        }));
        h.key("Return");
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/agents/*/chat/hitl/resume").isEmpty(); }));
        QVERIFY(h.requests("POST", "/api/agents/*/chat/hitl/resume").at(0)["body"].toString().contains("approve"));
        QVERIFY(h.waitFor(Find{"已完成"}, 30000));

        // The assistant's editor: the "专家" page, the first card's menu,
        // "编辑助手", a changed description, saved with Enter on "保存".
        QVERIFY(tabTo("destination-agents"));
        h.key("Return");
        QVERIFY(h.waitFor(Find{"agentCards", true}));
        QVERIFY(tabTo("agentMenu_0"));
        h.key("Return");
        QVERIFY(h.waitFor(Find{"编辑助手", true}));
        h.key("Down");
        h.key("Return");
        QVERIFY(h.waitFor(Find{"agentEditorSave", true}));
        QVERIFY(tabTo("agentEditorDescription"));
        h.key("ctrl+End");
        h.type(" by keys");
        QVERIFY(tabTo("agentEditorSave"));
        h.key("Return");
        QVERIFY(h.waitGone(Find{"agentEditorSave", true}));
        const QJsonArray patches = h.requests("PATCH", "/api/agents/*");
        QVERIFY(!patches.isEmpty());
        QVERIFY2(patches.last()["body"].toString().contains("by keys"), qPrintable(patches.last()["body"].toString()));

        // The close dialog, asked for as a window manager's close button
        // does (no window manager here turns Alt+F4 into it): Escape leaves
        // it and the program runs on; asked again, Enter on the focused
        // answer after Tab to "直接退出" ends the program.
        XDisplay x(h.display());
        std::optional<XDisplay::TopLevel> window = shownWindow(x);
        QVERIFY(window && x.requestClose(window->id));
        QVERIFY(h.waitFor(Find{"closeDialogText", true}));
        QVERIFY(waitFocus("closeButton_", true));
        h.key("Escape");
        QVERIFY(h.waitGone(Find{"closeDialogText", true}));
        QCOMPARE(h.program()->process().state(), QProcess::Running);
        QVERIFY(x.requestClose(window->id));
        QVERIFY(h.waitFor(Find{"closeDialogText", true}));
        QVERIFY(tabTo("closeButton_exit"));
        h.program()->asked = true;
        h.key("Return");
        QVERIFY(h.program()->process().waitForFinished(15000));
    }
};

QTEST_GUILESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
