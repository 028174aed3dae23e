/*
 * Holds the release notes as a built-in table, exposes them to QML as a flat list model and opens
 * the dialog that shows them. Rows follow the table's order, so the entry written first is row 0.
 * The model stores no rows of its own: rowCount() and data() both read changelogEntries(), which
 * keeps them consistent.
 */
#include "ui/shell/changelog_dialog.h"

#include "build_config.h"
#include "core/still_wanted.h"
#include "ui/components/common.h"

#include <QPointer>
#include <QUrl>

namespace {
ChangelogEntry entry(const char* version, const char* date, std::initializer_list<const char*> items)
{
    ChangelogEntry e{QString::fromUtf8(version), QString::fromUtf8(date), {}};
    for (const char* item : items)
        e.items << QString::fromUtf8(item);
    return e;
}
}  // namespace

const QList<ChangelogEntry>& changelogEntries()
{
    // Built on the first call and kept until the program exits, so the returned reference and
    // those data() takes into it stay valid.
    static const QList<ChangelogEntry> entries = {
        entry("2.5.2", "2026-11-19", {"修复窗口标题乱码：更正主程序源文件的编码"}),
        entry("2.5.1", "2026-11-19", {"绑定后可用手机号验证码登录"}),
        entry("2.5.0", "2026-11-19",
              {"定时任务支持固定投递到已有网页会话", "手机验证码登录，未注册手机号自动创建账号"}),
        entry("2.4.4", "2026-11-06",
              {"官网新增更新记录，客户端新增更新日志", "可在账户页随时查看近期版本与改进"}),
        entry("2.4.3", "2026-11-05",
              {"修复 ACP 缓冲输入与停用状态丢失", "退出隐藏增加超时兜底，避免卡住",
               "修复 WebSocket 代理客户端泄漏", "消息时间改为按服务端时区显示"}),
        entry("2.4.2", "2026-11-03",
              {"修复连接器提示“凭证无效”", "自动补 Token / API Key / Access Token 输入框",
               "必填项前置校验，OAuth 连接器引导网页授权"}),
        entry("2.4.1", "2026-11-02", {"优化“直接退出”卡顿", "先隐藏窗口、限时清理托盘、直接退出"}),
        entry("2.4.0", "2026-11-02",
              {"新增云端协同：远端 Arvel 连接管理", "新增 ACP 协作：Runner 配置与工具开关"}),
        entry("2.3.0", "2026-11-02", {"新增重新生成（新分支）", "历史消息显示发送时间"}),
        entry("2.2.0", "2026-11-02", {"新增引用回复、代码块一键复制", "支持 HTTP_PROXY / HTTPS_PROXY 代理"}),
        entry("2.1.0", "2026-11-02",
              {"单实例、更新超时/取消/签名校验", "通知与聊天断线重连", "英文界面补全、终端缓冲上限、运行日志"}),
        entry("2.0.7", "2026-11-02", {"在线升级、安装向导、代码签名", "关闭确认与后台托盘运行"}),
    };
    return entries;
}

ChangelogModel::ChangelogModel(QObject* parent) : QAbstractListModel(parent) {}

int ChangelogModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : static_cast<int>(changelogEntries().size());
}

QVariant ChangelogModel::data(const QModelIndex& index, int role) const
{
    // isValid() already rules out negative rows, leaving only the upper bound to check.
    if (!index.isValid() || index.row() >= changelogEntries().size())
        return {};
    const ChangelogEntry& e = changelogEntries().at(index.row());
    switch (role) {
    case VersionRole:
        return e.version;
    case DateRole:
        return e.date;
    case ItemsRole:
        return e.items;
    case CurrentRole:
        // An exact string comparison: a build version of "2.5.1" marks only row 1, and one absent
        // from the table marks none.
        return e.version == currentVersion();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChangelogModel::roleNames() const
{
    // QML delegates use these names, so a new role needs an entry here and a case in data().
    return {{VersionRole, "version"}, {DateRole, "date"}, {ItemsRole, "items"}, {CurrentRole, "current"}};
}

QString ChangelogModel::currentVersion() const
{
    return QString::fromUtf8(buildconfig::kVersion);
}

namespace changelog_dialog {
QCoro::Task<void> showChangelog(UiServices& ui, QObject* context)
{
    const StillWanted wanted(context);
    if (!wanted)
        co_return;
    // Named locals live in the coroutine frame until showDialog() finishes, so they outlast the
    // suspension even if it takes them by reference.
    const QUrl component(QString::fromLatin1("qrc:/qt/qml/TessalyAi/ui/shell/ChangelogDialog.qml"));
    const QVariantMap properties;
    co_await ui.showDialog(component, properties);
}
}  // namespace changelog_dialog
