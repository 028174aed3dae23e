/*
 * Turns failed server answers, stream error texts and caught exceptions into text a person can
 * read. For an answered request, appErrorForAnswer() has parseApiError() decode the body and pick
 * out code, message and validation entries, with sanitizeApiMessage() filtering the texts, and
 * then chooses between what survived and a fixed text for the status. Stream texts go through
 * safeStreamText() instead, whose rule differs: a higher length limit, no trimming and no test for
 * "<". Nothing is remembered between calls, so they may come in any order.
 */
#include "data/api_error.h"

#include "core/json.h"
#include "core/text.h"

#include <QJsonArray>
#include <QJsonObject>

const QString kConnectionFailedText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
const QString kStreamFailedText = QStringLiteral("本次回复未完成，请稍后重试。");

// m_what is built from the member m_message, as the parameter has already been moved from; this
// relies on m_message being declared before m_what. Keeping the UTF-8 bytes in a member lets
// what() return a pointer that lives as long as the exception.
AppError::AppError(QString message, std::optional<int> status, std::optional<QString> code)
    : m_message(std::move(message)), m_status(status), m_code(std::move(code)),
      m_what(m_message.toUtf8())
{
}

AppError AppError::unanswered(QString message)
{
    // Status and code stay empty here, so the flag is what tells this error from others without a
    // status.
    AppError error(std::move(message));
    error.m_sentUnanswered = true;
    return error;
}

bool neverReachedServer(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    // Errors such as a timeout or a connection closed midway land here, because the server may
    // already have acted on the request.
    default:
        return false;
    }
}

const ParsedApiError& ParsedApiError::empty()
{
    static const ParsedApiError none;
    return none;
}

namespace apierror_detail {

std::optional<QJsonValue> decode(const QString& body)
{
    qsizetype start = 0;
    while (start < body.size() && text::isTrimmable(body.at(start).unicode()))
        ++start;
    if (start == body.size())
        return std::nullopt;
    // The first character decides whether parsing is tried: an HTML page or plain text gives none
    // without a DecodeError, while "  {" goes on to the parser.
    const QChar first = body.at(start);
    if (first != u'{' && first != u'[')
        return std::nullopt;
    return json::parseAny(body.toUtf8());
}

bool looksLikeValidationArray(const QJsonValue& value)
{
    return value.isArray() && !value.toArray().isEmpty();
}

}  // namespace apierror_detail

namespace {

// The text form of a code value: texts as they are, numbers in the shared
// number form, anything else as compact JSON.
QString codeText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return json::numberText(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(json::write(value));
}

// A member set to null counts as missing, so {"error_code": null, "code": "x"} falls through to
// "code" and gives "x".
bool present(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    return it != object.constEnd() && !it->isNull() && !it->isUndefined();
}

void collectValidation(const QJsonArray& items, QStringList& into)
{
    for (const QJsonValue& item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        // "message" is read only when "msg" is missing or null. A "msg" of another type does not
        // fall back; the entry is skipped.
        const QJsonValue msg = present(entry, "msg") ? entry.value(QLatin1String("msg"))
                                                     : entry.value(QLatin1String("message"));
        if (!msg.isString() || msg.toString().isEmpty())
            continue;
        if (auto clean = sanitizeApiMessage(msg.toString()))
            into.append(*clean);
    }
}

}  // namespace

ParsedApiError parseApiError(const QString& body)
{
    if (body.isEmpty())
        return ParsedApiError::empty();
    std::optional<QJsonValue> decoded;
    try {
        decoded = apierror_detail::decode(body);
    } catch (const json::DecodeError&) {
        return ParsedApiError::empty();
    }
    if (!decoded || !decoded->isObject())
        return ParsedApiError::empty();

    const QJsonObject outer = decoded->toObject();
    const QJsonValue errorMember = outer.value(QLatin1String("error"));
    // Both {"error": {...}} and a flat body are accepted. When "error" is a plain text or missing,
    // inner is the outer object itself.
    const QJsonObject inner = errorMember.isObject() ? errorMember.toObject() : outer;

    ParsedApiError result;
    // The nested object wins: {"error_code": "A", "error": {"code": "B"}} gives "B", and the outer
    // "error_code" counts only when the nested object has neither member.
    if (present(inner, "error_code"))
        result.code = codeText(inner.value(QLatin1String("error_code")));
    else if (present(inner, "code"))
        result.code = codeText(inner.value(QLatin1String("code")));
    else if (present(outer, "error_code"))
        result.code = codeText(outer.value(QLatin1String("error_code")));

    std::optional<QString> candidate;
    const QJsonValue message = inner.value(QLatin1String("message"));
    if (apierror_detail::looksLikeValidationArray(message))
        collectValidation(message.toArray(), result.validation);
    else if (message.isString())
        candidate = message.toString();

    const QJsonValue detail = outer.value(QLatin1String("detail"));
    // A message array leaves candidate empty, so entries of a "detail" array are appended after
    // those of the message. A message text keeps "detail" from being read, even if that text is
    // refused below.
    if (!candidate) {
        if (detail.isString())
            candidate = detail.toString();
        else if (detail.isArray())
            collectValidation(detail.toArray(), result.validation);
    }
    result.message = sanitizeApiMessage(candidate);
    return result;
}

std::optional<QString> sanitizeApiMessage(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text::trim(*text);
    // Length is measured after trimming, and a text that is too long is refused whole, not cut:
    // 300 units pass, 301 do not.
    if (trimmed.isEmpty() || trimmed.size() > 300)
        return std::nullopt;
    if (trimmed.contains(QLatin1String("token=")) || trimmed.contains(QLatin1String("Bearer "))
        || trimmed.contains(u'<'))
        return std::nullopt;
    return trimmed;
}

QString fallbackApiMessage(int status)
{
    switch (status) {
    case 400: return QStringLiteral("请求参数有误，请检查后重试。");
    case 401: return QStringLiteral("登录已过期，请重新登录。");
    case 403: return QStringLiteral("当前账号没有此操作权限。");
    case 404: return QStringLiteral("内容不存在，或当前账号无权访问。");
    case 409: return QStringLiteral("操作与当前状态冲突，请刷新后重试。");
    case 413: return QStringLiteral("文件过大，请选择较小的文件。");
    case 422: return QStringLiteral("提交的内容未通过校验，请检查后重试。");
    case 429: return QStringLiteral("请求过于频繁，请稍后重试。");
    case 503: return QStringLiteral("服务暂时不可用，请稍后重试。");
    default: return QStringLiteral("操作暂时未完成，请稍后重试。");
    }
}

AppError appErrorForAnswer(int status, const QString& body)
{
    const ParsedApiError parsed = parseApiError(body);
    QString message;
    if (parsed.message)
        message = *parsed.message;
    else if (!parsed.validation.isEmpty())
        message = parsed.validation.mid(0, 3).join(QStringLiteral("；"));
    else
        message = fallbackApiMessage(status);
    return AppError(message, status, parsed.code);
}

QString safeStreamText(const QString& text, const QString& fallback)
{
    if (!text.isEmpty() && text.size() <= 500 && !text.contains(QLatin1String("token="))
        && !text.contains(QLatin1String("Bearer ")))
        return text;
    return fallback;
}

QString safeStreamError(const QJsonValue& value)
{
    return value.isString() ? safeStreamText(value.toString(), kStreamFailedText) : kStreamFailedText;
}

// An exception_ptr can be inspected only by rethrowing it. The message is returned as a copy, so
// it outlives the exception object.
QString failureMessage(const std::exception_ptr& failure)
{
    if (!failure)
        return kConnectionFailedText;
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.message();
    } catch (...) {
        return kConnectionFailedText;
    }
}
