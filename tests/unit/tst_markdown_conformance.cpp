// The message Markdown against a corpus written elsewhere: the CommonMark
// examples and the table, strikethrough, autolink and task list cases that
// Debian's golang-github-yuin-goldmark-dev package ships as data (read from
// the installed package at run time; scripts/setup installs it).
//
// For every example the visible text of the blocks of the whole Markdown must
// equal the visible text of the expected HTML: tags dropped, entities
// decoded, white space collapsed, an ordered list's items numbered as the
// HTML numbers them, a task box shown as the message shows it. Where the
// message deliberately shows something else, the example is in
// chosenDifferences() with its reason; every other difference fails.
// Streaming the same Markdown in pieces of 1, 7 and 1-40 characters ends in
// the blocks of the whole parse, and so does feeding a finished message the
// growing text.
#include "ui/chat/markdown_blocks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <map>
#include <vector>

using markdown::Block;
using markdown::BlockKind;

namespace {

QString corpusRoot()
{
    const QString dir = qEnvironmentVariable("TESSALY_GOLDMARK_DIR");
    return dir.isEmpty() ? QStringLiteral("/usr/share/gocode/src/github.com/yuin/goldmark") : dir;
}

// The CommonMark examples: the one JSON file of the package's _test folder.
QString commonMarkFile()
{
    const QDir dir(corpusRoot() + QStringLiteral("/_test"));
    const QStringList json = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    return json.size() == 1 ? dir.filePath(json.front()) : QString();
}

// Examples whose showing differs on purpose, by corpus ("commonmark" or the
// extension file's name) and number.
struct Chosen {
    const char* reason;
    std::vector<int> examples;
};

const char kRawHtml[] = "raw HTML is off: markup in a message shows as the text it is";

const std::map<QString, std::vector<Chosen>>& chosenDifferences()
{
    static const std::map<QString, std::vector<Chosen>> table = {
        {QStringLiteral("commonmark"),
         {
             // HTML blocks.
             {kRawHtml, {148, 149, 150, 151, 152, 153, 154, 155, 156, 158, 159, 160, 161, 162, 163, 164, 165,
                         166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 184, 185, 186, 187,
                         188, 189, 190, 191}},
             // Inline HTML: its own section, and tags in the examples of escapes, entities,
             // reference definitions, code spans, emphasis, links and line breaks.
             {kRawHtml, {612, 613, 614, 615, 616, 622, 630, 631, 21, 31, 201, 344, 474, 475, 476, 490, 493, 523,
                         535, 642, 643}},
         }},
    };
    return table;
}

QString chosenReason(const QString& corpus, int example)
{
    const auto it = chosenDifferences().find(corpus);
    if (it == chosenDifferences().end())
        return {};
    for (const Chosen& c : it->second) {
        for (int n : c.examples) {
            if (n == example)
                return QString::fromLatin1(c.reason);
        }
    }
    return {};
}

int chosenCount()
{
    int n = 0;
    for (const auto& [corpus, list] : chosenDifferences()) {
        for (const Chosen& c : list)
            n += static_cast<int>(c.examples.size());
    }
    return n;
}

// Decodes what HTML writers put in text: the named entities of escaping,
// &nbsp; and numeric references.
QString decodeEntities(const QString& html)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);"));
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(at, m.capturedStart() - at);
        const QString body = m.captured(1);
        QString value;
        if (body.startsWith(u'#')) {
            bool ok = false;
            const uint code = body.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? body.mid(2).toUInt(&ok, 16)
                                                                                         : body.mid(1).toUInt(&ok, 10);
            const char32_t c = ok ? code : 0xFFFD;
            value = QString::fromUcs4(&c, 1);
        } else if (body == QLatin1String("amp")) {
            value = QStringLiteral("&");
        } else if (body == QLatin1String("lt")) {
            value = QStringLiteral("<");
        } else if (body == QLatin1String("gt")) {
            value = QStringLiteral(">");
        } else if (body == QLatin1String("quot")) {
            value = QStringLiteral("\"");
        } else if (body == QLatin1String("nbsp")) {
            value = QStringLiteral(" ");
        } else {
            value = m.captured(0);
        }
        out += value;
        at = m.capturedEnd();
    }
    out += QStringView(html).mid(at);
    return out;
}

QString collapse(const QString& text)
{
    QString out;
    bool space = false;
    for (QChar c : text) {
        if (c.isSpace() || c == QChar(0xA0)) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty())
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

// The visible text of HTML: every tag is a gap, list items of an ordered
// list get their numbers (unless the text holds them), a task box its mark.
QString visibleHtml(const QString& html, bool numberItems = true)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)([^>]*)>"));
    static const QRegularExpression start(QStringLiteral("start=\"([0-9]+)\""));
    QString out;
    QList<int> lists;   // next number of each open list, -1 for a bullet list
    qsizetype at = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += decodeEntities(html.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        out += u' ';
        const bool closing = !m.captured(1).isEmpty();
        const QString name = m.captured(2).toLower();
        const QString attributes = m.captured(3);
        if (name == QLatin1String("ol") || name == QLatin1String("ul")) {
            if (closing) {
                if (!lists.isEmpty())
                    lists.removeLast();
            } else {
                const QRegularExpressionMatch s = start.match(attributes);
                lists << (name == QLatin1String("ul") ? -1 : s.hasMatch() ? s.captured(1).toInt() : 1);
            }
        } else if (name == QLatin1String("li") && !closing && numberItems && !lists.isEmpty() && lists.back() >= 0) {
            out += QString::number(lists.back()++) + QStringLiteral(". ");
        } else if (name == QLatin1String("input") && attributes.contains(QLatin1String("checkbox"))) {
            out += attributes.contains(QLatin1String("checked")) ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
        }
    }
    out += decodeEntities(html.mid(at));
    return collapse(out);
}

// The visible text of a block's rich text (its colour placeholders hold "<").
QString visibleRich(QString html)
{
    html.remove(QLatin1String(markdown::kCodeBackground)).remove(QLatin1String(markdown::kLinkColor)).remove(QLatin1String(markdown::kCodeFont));
    return visibleHtml(html, false);
}

// The visible text of the blocks.
QString visibleBlocks(const QList<Block>& blocks)
{
    QString out;
    for (const Block& b : blocks) {
        // An item's number or task box, as the view draws it beside the row.
        if (!b.marker.isEmpty() && b.marker != QStringLiteral("\u2022"))
            out += u' ' + b.marker + u' ';
        switch (b.kind) {
        case BlockKind::Code: out += u' ' + markdown::wholeCode(b) + u' '; break;
        case BlockKind::Image:
        case BlockKind::Rule: out += u' '; break;
        case BlockKind::Table:
            out += visibleRich(b.header.join(u' '));
            for (const QStringList& row : b.rows)
                out += u' ' + visibleRich(row.join(u' '));
            out += u' ';
            break;
        case BlockKind::Text:
        case BlockKind::Quote:
            out += u' ' + visibleRich(b.pieces.join(u' ') + u' ' + b.html) + u' ';
            break;
        }
    }
    return collapse(out);
}

struct Example {
    QString corpus;
    int number = 0;
    QString section;
    QString markdown;
    QString html;
};

QList<Example> commonMarkExamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Example> out;
    for (const QJsonValue v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        out << Example{QStringLiteral("commonmark"), o.value("example").toInt(), o.value("section").toString(),
                       o.value("markdown").toString(), o.value("html").toString()};
    }
    return out;
}

QString unescape(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar n = text[i + 1];
            const QString map = QStringLiteral("t\tn\nr\r\\\\");
            const qsizetype k = map.indexOf(n);
            if (k >= 0 && k % 2 == 0) {
                out += map[k + 1];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The extension files: a number (and description), an optional options
// line, the Markdown and the HTML between separators.
QList<Example> extensionExamples(const QString& path, const QString& corpus)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    const QString part = QStringLiteral("//- - - - - - - - -//");
    const QString end = QStringLiteral("//= = = = = = = = = = = = = = = = = = = = = = = =//");
    QList<Example> out;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines[i].trimmed().isEmpty()) {
            ++i;
            continue;
        }
        Example e;
        e.corpus = corpus;
        e.number = lines[i].section(u':', 0, 0).trimmed().toInt();
        e.section = corpus;
        ++i;
        bool escape = false;
        if (i < lines.size() && lines[i].contains(QLatin1String("OPTIONS"), Qt::CaseInsensitive)) {
            escape = lines[i].contains(QLatin1String("\"enableEscape\": true"));
            ++i;
        }
        ++i;   // the separator
        QStringList md, html;
        while (i < lines.size() && lines[i] != part)
            md << lines[i++];
        ++i;
        while (i < lines.size() && lines[i] != end)
            html << lines[i++];
        ++i;
        e.markdown = md.join(u'\n');
        e.html = html.join(u'\n');
        if (escape) {
            e.markdown = unescape(e.markdown);
            e.html = unescape(e.html);
        }
        out << e;
    }
    return out;
}

QList<Example> corpus()
{
    const QString root = corpusRoot();
    QList<Example> out = commonMarkExamples(commonMarkFile());
    for (const char* name : {"table", "strikethrough", "linkify", "tasklist"})
        out += extensionExamples(root + QStringLiteral("/extension/_test/%1.txt").arg(QLatin1String(name)), QLatin1String(name));
    return out;
}

// Streams the text in pieces that `next` sizes, then ends the stream.
QList<Block> streamed(const QString& text, const std::function<int()>& next)
{
    markdown::StreamingMarkdown stream;
    stream.setStreaming(true);
    for (qsizetype at = 0; at < text.size();) {
        at = qMin(text.size(), at + next());
        stream.update(text.left(at));
    }
    stream.setStreaming(false);
    stream.update(text);
    return stream.blocks();
}

}  // namespace

class TestMarkdownConformance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (commonMarkFile().isEmpty())
            QSKIP("the Markdown corpus is missing: install golang-github-yuin-goldmark-dev (scripts/setup does)");
    }

    void visibleTextMatches()
    {
        const QList<Example> examples = corpus();
        QVERIFY(examples.size() > 650);
        int pass = 0, chosen = 0;
        QStringList faults, stale;
        for (const Example& e : examples) {
            const QString want = visibleHtml(e.html);
            const QString got = visibleBlocks(markdown::parse(e.markdown));
            const QString reason = chosenReason(e.corpus, e.number);
            if (!reason.isEmpty()) {
                ++chosen;
                if (got == want)
                    stale << QStringLiteral("%1 %2 matches but is listed (%3)").arg(e.corpus).arg(e.number).arg(reason);
                continue;
            }
            if (got == want) {
                ++pass;
                continue;
            }
            faults << QStringLiteral("%1 %2 (%3)\n  markdown: %4\n  expected: %5\n  shown:    %6")
                          .arg(e.corpus)
                          .arg(e.number)
                          .arg(e.section, QString::fromLatin1(QJsonDocument(QJsonArray{e.markdown}).toJson(QJsonDocument::Compact)),
                               want, got);
        }
        std::printf("Markdown corpus: %d of %d examples pass, %d differ by choice (table of %d)\n", pass,
                    int(examples.size()), chosen, chosenCount());
        std::fflush(stdout);
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(u'\n')));
        for (const QString& f : std::as_const(faults))
            std::printf("%s\n", qPrintable(f));
        std::fflush(stdout);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 examples differ (listed above)").arg(faults.size())));
    }

    void streamedEqualsWhole()
    {
        QRandomGenerator random(47);
        QStringList faults;
        for (const Example& e : corpus()) {
            const QList<Block> whole = markdown::parse(e.markdown);
            const auto name = [&](const char* how) { return QStringLiteral("%1 %2, %3").arg(e.corpus).arg(e.number).arg(QLatin1String(how)); };
            if (streamed(e.markdown, [] { return 1; }) != whole)
                faults << name("1-character pieces");
            if (streamed(e.markdown, [] { return 7; }) != whole)
                faults << name("7-character pieces");
            if (streamed(e.markdown, [&] { return int(random.bounded(1, 41)); }) != whole)
                faults << name("1-40-character pieces");
            // A message that is not streaming, handed the growing text.
            markdown::StreamingMarkdown grown;
            for (qsizetype at = 0; at < e.markdown.size();) {
                at = qMin(e.markdown.size(), at + random.bounded(1, 41));
                grown.update(e.markdown.left(at));
            }
            if (grown.blocks() != whole)
                faults << name("finished message fed the growing text");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestMarkdownConformance)
#include "tst_markdown_conformance.moc"
