// The pure pieces of one transcript entry that the chat page's delegates bind
// to: the usage line, the clip of tool-run texts and state words, and the
// reading of an attachment (preview address, media type, image or not).
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class PlatformApi;
struct ToolRun;

namespace chat {

// "用量：输入 12 · 输出 30 · 合计 42"; input is "prompt_tokens" else
// "input_tokens", output "completion_tokens" else "output_tokens", total
// "total_tokens"; only JSON numbers count, truncated to whole numbers. ""
// when none is present.
TESSALY_APP_EXPORT QString usageLabel(const QJsonObject& usage);

// A text of at most 2000 UTF-16 units whole, a longer one as its first 2000
// followed by "…".
TESSALY_APP_EXPORT QString clipToolText(const QString& text);
// "失败" for an error, "完成" with output, else "执行中".
TESSALY_APP_EXPORT QString toolRunState(const ToolRun& run);
// The tile's title: the label, " · ", the state word.
TESSALY_APP_EXPORT QString toolRunTitle(const ToolRun& run);

struct AttachmentView {
    std::optional<QString> previewAddress;
    QString mediaType;
    bool isImage = false;
    // A preview is shown (a NativeImage of previewAddress).
    bool showsPreview = false;
    QString fileName;   // "附件" when missing
};

// Reads one attachment object; `api` decides which server addresses count as
// the server's media (none without it).
TESSALY_APP_EXPORT AttachmentView attachmentView(const QJsonObject& attachment, const PlatformApi* api);

// How an attachment's chip saves it.
struct DownloadPlan {
    enum class Kind {
        Workspace,   // PlatformApi::download of `address` (a workspace path) for the selected agent
        Media,       // PlatformApi::media of `address` (the server's media or a data: URL)
        OpenLink,    // common::openLink of `address` (an address outside the server)
        Unavailable, // nothing to read
    };
    Kind kind = Kind::Unavailable;
    QString address;
    QString fileName;   // "附件" when missing
};

// `workspace_path` else `path` when an agent is selected; else `url`, else
// `access_url`, else `preview_url`, else the data: URL of `data`. A data: URL
// is decoded like `data` (never handed to the browser); any other address the
// server's media does not accept opens as a link.
TESSALY_APP_EXPORT DownloadPlan downloadPlan(const QJsonObject& attachment, bool agentSelected,
                                             const PlatformApi* api);

}  // namespace chat

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The same pieces for QML delegates: MessageFormat.usageLabel(usage) etc.
class TESSALY_APP_EXPORT MessageFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString usageLabel(const QVariantMap& usage) const;
    Q_INVOKABLE QString clipToolText(const QString& text) const { return chat::clipToolText(text); }
    Q_INVOKABLE QString toolRunTitle(const QString& name, const QString& displayName, const QString& output,
                                     bool isError) const;
};
