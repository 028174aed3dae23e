// Cost of one streaming update of a Markdown reply, for each shape of reply
// that may grow as one long block: a fenced code block, a list without blank
// lines (bullets, and numbered items), one paragraph of soft-broken lines, sections with blank lines, and
// lines that end in a lone carriage return (a table's rows, and an item's
// lazy lines).
// A 1 KB and a 50 KB reply of each shape arrive token by token; every token
// hands the block model the whole text as a fresh string (what a role read of
// the transcript gives the delegate), with the model streaming as the
// delegate sets it for a pending reply, and then reads every role the
// delegate reads of each row reported changed or inserted, and the text of
// every piece added to a row's piece model. Prints the median time per token
// over the last characters of each reply; the 50 KB reply's must stay within
// a factor of 2 of the 1 KB reply's, and of 1.3 for the shapes that are one
// open block (a paragraph without line breaks, a table under a line, a quote,
// a list item).
#include "bench_support.h"
#include "ui/chat/message_blocks_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSet>

#include <cstdio>
#include <functional>
#include <vector>

using bench::markdownSection;
using bench::median;

namespace {

constexpr int kTokenChars = 4;
constexpr qsizetype kWindow = 320;   // characters at the end of a reply whose tokens are timed
constexpr double kLimit = 2.0;

// The roles MessageBlocks.qml's delegate declares.
const int kDelegateRoles[] = {
    MessageBlocksModel::KindRole,      MessageBlocksModel::HtmlRole,   MessageBlocksModel::CodeRole,
    MessageBlocksModel::UrlRole,       MessageBlocksModel::AltRole,    MessageBlocksModel::FetchableRole,
    MessageBlocksModel::HeaderRole,    MessageBlocksModel::AlignsRole, MessageBlocksModel::NestRole,
    MessageBlocksModel::MarkerRole,    MessageBlocksModel::LinkRole,   MessageBlocksModel::TightRole,
    MessageBlocksModel::PiecesRole,    MessageBlocksModel::LeadRole,   MessageBlocksModel::TableRowsRole,
};

// Reads what the delegates read after an update: every role of the rows
// reported changed or inserted, the new rows of the piece models, and the
// new and changed rows of the table row models.
class DelegateReader : public QObject {
public:
    explicit DelegateReader(MessageBlocksModel& model) : m_model(model)
    {
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) { mark(from.row(), to.row()); });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int from, int to) { mark(from, to); });
    }

    // Returns a figure from what was read, so that nothing is optimised away.
    qsizetype read()
    {
        qsizetype seen = 0;
        for (int row : std::as_const(m_rows)) {
            const QModelIndex index = m_model.index(row);
            for (int role : kDelegateRoles) {
                const QVariant value = index.data(role);
                if (role == MessageBlocksModel::PiecesRole || role == MessageBlocksModel::TableRowsRole)
                    follow(qobject_cast<QAbstractItemModel*>(value.value<QObject*>()));
                else
                    seen += value.toString().size();
            }
        }
        m_rows.clear();
        for (const auto& [pieces, row] : std::as_const(m_pieceRows)) {
            const QVariant value = pieces->index(row, 0).data(Qt::UserRole + 1);
            seen += value.typeId() == QMetaType::QStringList ? value.toStringList().size() : value.toString().size();
        }
        m_pieceRows.clear();
        return seen;
    }

private:
    void mark(int from, int to)
    {
        for (int row = from; row <= to; ++row) {
            if (!m_rows.contains(row))
                m_rows << row;
        }
    }

    // A piece or table row model the delegate's repeater takes on: all its
    // rows now, then each row it adds or changes.
    void follow(QAbstractItemModel* pieces)
    {
        if (!pieces || m_known.contains(pieces))
            return;
        m_known.insert(pieces);
        for (int row = 0; row < pieces->rowCount(); ++row)
            m_pieceRows.push_back({pieces, row});
        const auto rows = [this, pieces](int from, int to) {
            for (int row = from; row <= to; ++row)
                m_pieceRows.push_back({pieces, row});
        };
        connect(pieces, &QAbstractItemModel::rowsInserted, this, [rows](const QModelIndex&, int from, int to) { rows(from, to); });
        connect(pieces, &QAbstractItemModel::dataChanged, this,
                [rows](const QModelIndex& from, const QModelIndex& to) { rows(from.row(), to.row()); });
    }

    MessageBlocksModel& m_model;
    QList<int> m_rows;
    QSet<QAbstractItemModel*> m_known;
    std::vector<std::pair<QAbstractItemModel*, int>> m_pieceRows;
};

struct Run {
    std::vector<double> micros;   // per timed token
    int rows = 0;
    int pieces = 0;
};

// Streams the reply token by token; times the tokens of its last kWindow
// characters.
Run stream(const QString& reply)
{
    MessageBlocksModel model;
    model.setStreaming(true);
    DelegateReader reader(model);
    QElapsedTimer timer;
    Run run;
    qsizetype sink = 0;
    QString previous;   // released outside the timed part
    for (qsizetype end = kTokenChars;; end += kTokenChars) {
        const qsizetype at = qMin(end, reply.size());
        QString text = reply.left(at);
        timer.start();
        model.setText(text);
        sink += reader.read();
        const qint64 ns = timer.nsecsElapsed();
        previous = std::move(text);
        if (at > reply.size() - kWindow)
            run.micros.push_back(double(ns) / 1000.0);
        if (at == reply.size())
            break;
    }
    run.rows = model.count();
    for (int row = 0; row < model.count(); ++row) {
        if (auto* p = qobject_cast<QAbstractItemModel*>(model.index(row).data(MessageBlocksModel::PiecesRole).value<QObject*>()))
            run.pieces += p->rowCount();
    }
    model.setStreaming(false);
    if (sink < 0)
        std::printf("%lld\n", static_cast<long long>(sink));
    return run;
}

// Lines from `line` until the reply has `bytes` bytes of UTF-8.
QString reply(const QString& head, qsizetype bytes, const std::function<QString(int)>& line)
{
    QString out = head;
    for (int n = 1; out.toUtf8().size() < bytes; ++n)
        out += line(n);
    while (out.toUtf8().size() > bytes)
        out.chop(1);
    return out;
}

struct Shape {
    const char* name;
    QString head;
    std::function<QString(int)> line;
    double limit = kLimit;
};

// The shapes of one open block that a token must cost its new words in,
// not the block's length.
constexpr double kOpenBlockLimit = 1.3;

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const Shape shapes[] = {
        {"code block", QStringLiteral("```python\n"),
         [](int n) { return QStringLiteral("    total_%1 = compute(values[%1], scale=%1)  # 第 %1 步\n").arg(n); }},
        {"list", QString(),
         [](int n) {
             QString item = QStringLiteral("- 第 %1 项：包含 **加粗**、`code` 和[链接](https://example.com/%1)\n").arg(n);
             if (n % 4 == 0)
                 item += QStringLiteral("  续行，仍属于这一项\n");
             if (n % 5 == 0)
                 item += QStringLiteral("  - 嵌套的第 %1 项\n").arg(n);
             return item;
         }},
        {"paragraph", QString(),
         [](int n) { return QStringLiteral("这是第 %1 行，带有 *强调*、`code` 和[链接](https://example.com/%1)。\n").arg(n); }},
        {"ordered list", QString(),
         [](int n) {
             QString item = QStringLiteral("%1. 第 %1 步：运行 **加粗**、`make %1` 和[文档](https://example.com/%1)\n").arg(n % 4 ? 1 : n);
             if (n % 3 == 0)
                 item += QStringLiteral("   - 这一步的细节\n");
             return item;
         }},
        {"sections", QString(), [](int n) { return markdownSection(n); }},
        {"table rows ending in a lone CR", QStringLiteral("| a |\n| :-: |\n"),
         [](int) { return QStringLiteral("a  \r]b- [ ] \r\n"); }},
        {"lazy item lines ending in a lone CR", QStringLiteral("- x\n"),
         [](int) { return QStringLiteral("a  \r]b- [ ] \r\n"); }},
        {"one paragraph without line breaks", QString(),
         [](int n) { return QStringLiteral("第 %1 句带有 *强调*、`code` 和[链接](https://example.com/%1)。 ").arg(n); }, kOpenBlockLimit},
        {"a line then a 150-row table", QStringLiteral("数据如下：\n| 名称 | 说明 |\n|---|---|\n"),
         [](int n) {
             return QStringLiteral("| 第 %1 行 | %2 |\n").arg(n).arg(QStringLiteral("说明 **加粗** `code` "), -300, u'x');
         }, kOpenBlockLimit},
        {"quote", QString(),
         [](int n) { return QStringLiteral("> 引用的第 %1 行，带有 *强调* 和 `code`\n").arg(n); }, kOpenBlockLimit},
        {"one list item", QStringLiteral("- 一项：\n"),
         [](int n) { return QStringLiteral("  这一项的第 %1 行，带有 *强调* 和 `code`\n").arg(n); }, kOpenBlockLimit},
    };

    bool ok = true;
    for (const Shape& shape : shapes) {
        const QString small = reply(shape.head, 1024, shape.line);
        const QString large = reply(shape.head, 50 * 1024, shape.line);
        stream(small);   // warm-up
        stream(large);
        // Interleaved, so that the machine's load falls on both alike.
        std::vector<double> smallTimes, largeTimes;
        Run smallRun, largeRun;
        for (int round = 0; round < 5; ++round) {
            largeRun = stream(large);
            largeTimes.insert(largeTimes.end(), largeRun.micros.begin(), largeRun.micros.end());
            for (int i = 0; i < 12; ++i) {
                smallRun = stream(small);
                smallTimes.insert(smallTimes.end(), smallRun.micros.begin(), smallRun.micros.end());
            }
        }
        const double smallMedian = median(smallTimes), largeMedian = median(largeTimes);
        const double ratio = largeMedian / std::max(0.001, smallMedian);
        const bool pass = ratio <= shape.limit;
        ok = ok && pass;
        std::printf("markdown %s: 1 KB %.1f us per token (%d rows, %d pieces), 50 KB %.1f us per token (%d rows, %d pieces)\n",
                    shape.name, smallMedian, smallRun.rows, smallRun.pieces, largeMedian, largeRun.rows, largeRun.pieces);
        std::printf("RATIO markdown %s 50KB/1KB: %.2f (limit %.2f) %s\n", shape.name, ratio, shape.limit, pass ? "ok" : "MISS");
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
