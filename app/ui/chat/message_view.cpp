/*
 * Turns loose server JSON and tool-run fields into the labels, preview data and save plans that
 * the chat delegates bind to. The functions keep no state between calls. Values of a missing or
 * wrong type become nullopt in count() and textAt(), which lets the callers step through fallback
 * keys. attachmentView() settles what is displayed and downloadPlan() how the same attachment is
 * saved, each with its own key order. MessageFormat converts QML arguments and forwards to the
 * functions in chat.
 */
#include "ui/chat/message_view.h"

#include "data/api.h"
#include "data/models.h"
#include "ui/components/common.h"

#include <QStringList>

#include <cmath>

namespace chat {

namespace {

std::optional<qint64> count(const QJsonObject& usage, const char* first, const char* second)
{
    for (const char* key : {first, second}) {
        // The total has no fallback key, so its caller passes null as the second one.
        if (!key)
            continue;
        const QJsonValue v = usage.value(QLatin1String(key));
        // A value that is no finite number falls through to the next key: "12" as a string is
        // skipped, while 12.9 gives 12.
        if (v.isDouble() && std::isfinite(v.toDouble()))
            return static_cast<qint64>(std::trunc(v.toDouble()));
    }
    return std::nullopt;
}

// An empty string still counts as present and ends a fallback chain; null, a number or a missing
// key does not.
std::optional<QString> textAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

}  // namespace

QString usageLabel(const QJsonObject& usage)
{
    // Presence decides, not size: a count of 0 is still listed as "输入 0".
    QStringList parts;
    if (const auto in = count(usage, "prompt_tokens", "input_tokens"))
        parts << QStringLiteral("输入 %1").arg(*in);
    if (const auto out = count(usage, "completion_tokens", "output_tokens"))
        parts << QStringLiteral("输出 %1").arg(*out);
    if (const auto total = count(usage, "total_tokens", nullptr))
        parts << QStringLiteral("合计 %1").arg(*total);
    return parts.isEmpty() ? QString() : QStringLiteral("用量：") + parts.join(QStringLiteral(" · "));
}

QString clipToolText(const QString& text)
{
    return text.size() <= 2000 ? text : text.left(2000) + QChar(0x2026);
}

QString toolRunState(const ToolRun& run)
{
    // The error is tested first, so a failed run that also has output reads "失败".
    if (run.isError)
        return QStringLiteral("失败");
    return run.hasOutput() ? QStringLiteral("完成") : QStringLiteral("执行中");
}

QString toolRunTitle(const ToolRun& run)
{
    return run.label() + QStringLiteral(" · ") + toolRunState(run);
}

AttachmentView attachmentView(const QJsonObject& a, const PlatformApi* api)
{
    AttachmentView view;
    const QJsonObject source = a.value(QStringLiteral("source")).toObject();
    const bool hasSource = a.value(QStringLiteral("source")).isObject();
    for (const char* key : {"preview_url", "access_url", "url"}) {
        if ((view.previewAddress = textAt(a, key)))
            break;
    }
    if (!view.previewAddress && hasSource)
        view.previewAddress = textAt(source, "url");
    // Inline data is used only when no address was found. Without a mime_type the URL starts
    // "data:application/octet-stream", which does not pass the "data:image/" test below.
    if (!view.previewAddress) {
        if (const auto data = textAt(a, "data")) {
            const QString mime = textAt(a, "mime_type").value_or(QStringLiteral("application/octet-stream"));
            view.previewAddress = QStringLiteral("data:") + mime + QStringLiteral(";base64,") + *data;
        }
    }
    if (const auto m = textAt(a, "mime_type"))
        view.mediaType = *m;
    else if (const auto m2 = textAt(a, "media_type"))
        view.mediaType = *m2;
    else if (hasSource)
        view.mediaType = textAt(source, "media_type").value_or(QString());
    // A missing kind or type is an empty optional, which compares unequal to "image", so the media
    // type can still decide.
    view.isImage = textAt(a, "kind") == QStringLiteral("image") || textAt(a, "type") == QStringLiteral("image")
        || view.mediaType.startsWith(QLatin1String("image/"));
    // Being an image is not enough: one at an address that internalMediaUri() does not accept
    // keeps isImage true and showsPreview false. Without an api only "data:image/" addresses are
    // shown.
    if (view.isImage && view.previewAddress) {
        view.showsPreview = view.previewAddress->startsWith(QLatin1String("data:image/"))
            || (api && api->internalMediaUri(*view.previewAddress).has_value());
    }
    view.fileName = common::sanitizeFileName(textAt(a, "filename").value_or(QStringLiteral("附件")));
    return view;
}

DownloadPlan downloadPlan(const QJsonObject& a, bool agentSelected, const PlatformApi* api)
{
    DownloadPlan plan;
    plan.fileName = textAt(a, "filename").value_or(QStringLiteral("附件"));
    std::optional<QString> path = textAt(a, "workspace_path");
    if (!path)
        path = textAt(a, "path");
    // A workspace path wins over every address, but only with an agent selected; otherwise it is
    // ignored and the addresses below are tried.
    if (path && agentSelected) {
        plan.kind = DownloadPlan::Kind::Workspace;
        plan.address = *path;
        return plan;
    }
    std::optional<QString> address;
    // The reverse of the preview's order: here the preview address is the last resort.
    for (const char* key : {"url", "access_url", "preview_url"}) {
        if ((address = textAt(a, key)))
            break;
    }
    if (!address) {
        const std::optional<QString> data = textAt(a, "data");
        // The plan keeps its initial Unavailable kind, with only the file name filled in.
        if (!data)
            return plan;
        address = QStringLiteral("data:")
            + textAt(a, "mime_type").value_or(QStringLiteral("application/octet-stream"))
            + QStringLiteral(";base64,") + *data;
    }
    plan.address = *address;
    // Scheme case is ignored, so "DATA:text/plain,x" is also planned as Media and not as a link.
    const bool local = address->startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
    plan.kind = local || (api && api->internalMediaUri(*address)) ? DownloadPlan::Kind::Media
                                                                  : DownloadPlan::Kind::OpenLink;
    return plan;
}

}  // namespace chat

QString MessageFormat::usageLabel(const QVariantMap& usage) const
{
    return chat::usageLabel(QJsonObject::fromVariantMap(usage));
}

QString MessageFormat::toolRunTitle(const QString& name, const QString& displayName, const QString& output,
                                    bool isError) const
{
    // Only these four fields are filled in, so the label and state word must be derivable from
    // them.
    ToolRun run;
    run.name = name;
    run.displayName = displayName;
    run.output = output;
    run.isError = isError;
    return chat::toolRunTitle(run);
}
