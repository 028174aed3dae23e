// Incremental reader of a server-sent event stream (the approval resume).
//
//     SseParser parser;
//     for (const QJsonObject& event : parser.feed(chunk)) deliver(event);
//     if (parser.failure()) throw *parser.failure();
//     ... at the end of the body: parser.finish();   // may set failure() too
//
// Lines end at "\n", "\r\n" or "\r", also when a terminator is split across
// chunks; a byte order mark is skipped at the start of the body only (on any
// other line it is a character of the line). A line starting with "data:"
// adds its rest (leading white space trimmed) to the pending event; an empty
// line ends the event, whose data lines are joined with "\n" and decoded as
// JSON: an object is delivered, any other value dropped. Every other line (event, id, retry, comments) is
// ignored. An event that no empty line ended is dropped at the end.
#pragma once

#include "app_export.h"
#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

class TESSALY_APP_EXPORT SseParser {
public:
    // The events completed by this chunk, in order. After a decoding error
    // (invalid UTF-8 in a line, data that is not valid JSON) the events before
    // it are returned, failure() is set and later input is ignored.
    QList<QJsonObject> feed(QByteArrayView chunk);
    // The body ended: an unterminated last line is still checked for valid
    // UTF-8, then the pending event is dropped.
    void finish();

    const std::optional<json::DecodeError>& failure() const { return m_failure; }

private:
    void takeLine(QByteArrayView line, QList<QJsonObject>& out);

    QByteArray m_line;            // bytes of the current, unterminated line
    bool m_afterCr = false;       // the last byte seen was a CR ending a line
    bool m_firstLine = true;      // no line has ended yet (a byte order mark may come first)
    QStringList m_data;           // data texts of the pending event
    std::optional<json::DecodeError> m_failure;
};
