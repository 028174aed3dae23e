// The error model of every server call: one exception type with the text a
// person sees, and the reading of a failed answer's body into that text.
//
// Screens never parse error bodies: they show AppError::message() verbatim and
// any other failure as kConnectionFailedText (see failureMessage()).
#pragma once

#include "app_export.h"

#include <QJsonValue>
#include <QNetworkReply>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Thrown by value by every server call; recognised by its type.
class TESSALY_APP_EXPORT AppError : public std::exception {
public:
    explicit AppError(QString message, std::optional<int> status = std::nullopt,
                      std::optional<QString> code = std::nullopt);
    // A request that went out on a connection that then broke or stayed
    // silent: no answer came, and the server may have carried it out.
    static AppError unanswered(QString message);

    // The user-facing text, shown verbatim.
    const QString& message() const { return m_message; }
    // The HTTP status of the failed answer, when there was one.
    std::optional<int> status() const { return m_status; }
    // The server's error code, as text, when it sent one.
    const std::optional<QString>& code() const { return m_code; }
    // True when the request was sent and no answer came (see unanswered()):
    // its outcome on the server is unknown. False for an answer of the
    // server and for a request that never reached it.
    bool sentUnanswered() const { return m_sentUnanswered; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    std::optional<int> m_status;
    std::optional<QString> m_code;
    QByteArray m_what;
    bool m_sentUnanswered = false;
};

// The generic text for any failure that is not an AppError, and the text of a
// server call that could not reach the server.
TESSALY_APP_EXPORT extern const QString kConnectionFailedText;   // "连接暂时未完成，请检查网络后重试。"
// The text of a chat stream's "error" frame whose own text may not be shown.
TESSALY_APP_EXPORT extern const QString kStreamFailedText;       // "本次回复未完成，请稍后重试。"

// True for the network errors of a request that never reached the server: no
// connection came about (refused, no such host, the TLS handshake failed,
// the proxy refused or was not found), so the server saw none of it.
TESSALY_APP_EXPORT bool neverReachedServer(QNetworkReply::NetworkError error);

// A failed answer's body taken apart.
struct TESSALY_APP_EXPORT ParsedApiError {
    std::optional<QString> code;
    std::optional<QString> message;   // already sanitised
    QStringList validation;           // each entry already sanitised, in the order found

    // The one empty result (no code, no message, no validation entries).
    static const ParsedApiError& empty();
    bool operator==(const ParsedApiError&) const = default;
};

// Reads the body text (possibly empty) of a failed answer. Never fails.
TESSALY_APP_EXPORT ParsedApiError parseApiError(const QString& body);

// The trimmed text, or none when it may not be shown: empty once trimmed,
// longer than 300 UTF-16 units, or containing "token=", "Bearer " or "<".
TESSALY_APP_EXPORT std::optional<QString> sanitizeApiMessage(const std::optional<QString>& text);

// The fixed text for an HTTP status.
TESSALY_APP_EXPORT QString fallbackApiMessage(int status);

// The AppError of a failed answer: the server's message, else its first three
// validation messages joined with "；", else the status text; always with the
// status and the server's code.
TESSALY_APP_EXPORT AppError appErrorForAnswer(int status, const QString& body);

// The text of a chat stream's "error" frame: the value itself when it is a
// text of 1 to 500 UTF-16 units without "token=" and "Bearer " (untrimmed),
// else kStreamFailedText.
TESSALY_APP_EXPORT QString safeStreamError(const QJsonValue& value);
// The same rule for any stream's error text: the text itself when it may be
// shown, else `fallback`.
TESSALY_APP_EXPORT QString safeStreamText(const QString& text, const QString& fallback);

// What a screen shows for a failure: an AppError's message, anything else the
// generic connection text. Call inside a catch block (or with a captured
// exception); a null pointer gives the generic text.
TESSALY_APP_EXPORT QString failureMessage(const std::exception_ptr& failure);

namespace apierror_detail {
// The decoded body, or none when it does not start (after white space) with
// "{" or "["; throws json::DecodeError on a syntax error.
TESSALY_APP_EXPORT std::optional<QJsonValue> decode(const QString& body);
// True for a non-empty JSON array.
TESSALY_APP_EXPORT bool looksLikeValidationArray(const QJsonValue& value);
}  // namespace apierror_detail
