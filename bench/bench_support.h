// Shared pieces of the benchmarks: a section of a typical Markdown reply and
// the figures printed from a series of timings.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace bench {

// Headings, emphasis, a link, a list with a task, code, a table and a quote.
inline QString markdownSection(int n)
{
    return QStringLiteral(
               "## 第 %1 部分\n\n"
               "这是一段说明文字，包含 **加粗**、*斜体*、`inline code` 和一个[链接](https://example.com/%1)。\n"
               "第二行紧跟着第一行，软换行保留为换行。\n\n"
               "- 第一项\n- 第二项，带有 ~~删除线~~\n- [x] 已完成的任务\n\n"
               "```cpp\nint value%1 = compute(%1);\nstd::cout << value%1 << std::endl;\n```\n\n"
               "| 名称 | 数量 | 说明 |\n|---|--:|---|\n| 苹果 | %1 | 新鲜 |\n| 香蕉 | 12 | 一般 |\n\n"
               "> 引用的一句话。\n\n")
        .arg(n);
}

// A long reply: sections until `bytes` of UTF-8, then a last paragraph
// ending in `lastWord`.
inline QString longReply(qsizetype bytes, const QString& lastWord)
{
    QString out;
    qsizetype size = 0;
    for (int n = 1; size < bytes; ++n) {
        const QString section = markdownSection(n);
        out += section;
        size += section.toUtf8().size();
    }
    return out + QStringLiteral("最后一段，") + lastWord;
}

// The text in pieces of about `pieceBytes` of UTF-8 each (as the token
// frames of a long reply carry it), never splitting a surrogate pair.
inline QStringList pieces(const QString& text, qsizetype pieceBytes)
{
    QStringList out;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = from;
        qsizetype bytes = 0;
        while (to < text.size() && bytes < pieceBytes) {
            bytes += text[to].unicode() < 0x80 ? 1 : 3;
            ++to;
        }
        if (to < text.size() && text[to].isLowSurrogate())
            ++to;
        out << text.mid(from, to - from);
        from = to;
    }
    return out;
}

// The processor time of this thread, in ns: what a step cost the thread
// itself, whatever else the machine runs meanwhile.
inline double threadNanos()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when unread.
inline qint64 statusKib(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts the resident memory's peak ("VmHWM") afresh from what is resident now.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double mean(const std::vector<double>& v)
{
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The ratios of a benchmark against their limits: each printed as
// "RATIO <name>: <ratio> (limit <limit>) ok|MISS"; the program's exit code
// is non-zero when any ratio missed.
class Verdict {
public:
    void ratio(const char* name, double value, double limit)
    {
        const bool ok = value <= limit;
        m_missed = m_missed || !ok;
        std::printf("RATIO %s: %.2f (limit %.2f) %s\n", name, value, limit, ok ? "ok" : "MISS");
        std::fflush(stdout);
    }
    int exitCode() const { return m_missed ? 1 : 0; }

private:
    bool m_missed = false;
};

}  // namespace bench
