/*
 * Cuts incoming bytes into lines and lines into JSON events. feed() collects bytes up to a
 * terminator and hands each line to takeLine(), which gathers data texts until an empty line
 * completes the event. Partial lines and pending data stay in members between calls, and the first
 * decoding error stops further parsing.
 */
#include "data/sse.h"

#include "core/text.h"

#include <QJsonValue>
#include <QStringDecoder>

#include <utility>

QList<QJsonObject> SseParser::feed(QByteArrayView chunk)
{
    QList<QJsonObject> out;
    for (qsizetype i = 0; i < chunk.size() && !m_failure; ++i) {
        const char c = chunk[i];
        // The CR has already ended the line, so an LF right after it, even in the next chunk, is
        // dropped; taken as a terminator it would make an empty line and end the event early.
        if (m_afterCr) {
            m_afterCr = false;
            if (c == '\n')
                continue;   // the LF of a CR LF
        }
        if (c == '\r' || c == '\n') {
            m_afterCr = c == '\r';
            const QByteArray line = std::exchange(m_line, QByteArray());
            takeLine(line, out);
            continue;
        }
        m_line.append(c);
    }
    return out;
}

void SseParser::finish()
{
    if (m_failure)
        return;
    try {
        json::decodeUtf8(m_line);
    } catch (const json::DecodeError& e) {
        m_failure = e;
    }
    m_line.clear();
    m_data.clear();
}

void SseParser::takeLine(QByteArrayView line, QList<QJsonObject>& out)
{
    try {
        if (line.isEmpty()) {
            m_firstLine = false;
            if (m_data.isEmpty())
                return;
            const QString joined = m_data.join(u'\n');
            // Emptied before parsing, so a throw leaves no pending data behind.
            m_data.clear();
            const QJsonValue value = json::parseAny(joined.toUtf8());
            if (value.isObject())
                out.append(value.toObject());
            return;
        }
        // A byte order mark is one only at the start of the body; anywhere
        // else it is a character of its line, which then does not begin
        // with "data:".
        QByteArrayView rest = line;
        if (std::exchange(m_firstLine, false) && rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder.decode(rest);
        if (decoder.hasError())
            throw json::DecodeError(QStringLiteral("invalid UTF-8"));
        if (!text.startsWith(QLatin1String("data:")))
            return;
        // 5 is the length of "data:"; for "data: {}" the loop moves start to 6 and "{}" is kept.
        qsizetype start = 5;
        while (start < text.size() && text::isTrimmable(text.at(start).unicode()))
            ++start;
        m_data.append(text.mid(start));
    } catch (const json::DecodeError& e) {
        m_failure = e;
    }
}
