#include "data/sse.h"

#include "core/text.h"

#include <QJsonValue>

QList<QJsonObject> SseParser::feed(QByteArrayView chunk)
{
    QList<QJsonObject> out;
    for (qsizetype i = 0; i < chunk.size() && !m_failure; ++i) {
        const char c = chunk[i];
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
            if (m_data.isEmpty())
                return;
            const QString joined = m_data.join(u'\n');
            m_data.clear();
            const QJsonValue value = json::parseAny(joined.toUtf8());
            if (value.isObject())
                out.append(value.toObject());
            return;
        }
        const QString text = json::decodeUtf8(line.toByteArray());
        if (!text.startsWith(QLatin1String("data:")))
            return;
        qsizetype start = 5;
        while (start < text.size() && text::isTrimmable(text.at(start).unicode()))
            ++start;
        m_data.append(text.mid(start));
    } catch (const json::DecodeError& e) {
        m_failure = e;
    }
}
