#include "message_blocks_model.h"

#include "core/tech_theme.h"
#include "data/api.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantList>

MessageBlocksModel::MessageBlocksModel(QObject* parent) : QAbstractListModel(parent)
{
    connect(Theme::instance(), &Theme::darkChanged, this, [this] { allChanged({HtmlRole, HeaderRole, RowsRole}); });
}

void MessageBlocksModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    const int oldCount = m_count;
    const int first = m_stream.update(text);
    const int newCount = m_stream.size();
    const int common = qMin(oldCount, newCount);
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_count = newCount;
        endRemoveRows();
    }
    if (first < common)
        emit dataChanged(index(first), index(common - 1));
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        m_count = newCount;
        endInsertRows();
    }
    if (newCount != oldCount)
        emit countChanged();
    emit textChanged();
}

void MessageBlocksModel::setApi(PlatformApi* api)
{
    if (api == m_api)
        return;
    m_api = api;
    allChanged({FetchableRole});
    emit apiChanged();
}

void MessageBlocksModel::setInverted(bool inverted)
{
    if (inverted == m_inverted)
        return;
    m_inverted = inverted;
    allChanged({HtmlRole, HeaderRole, RowsRole});
    emit invertedChanged();
}

bool MessageBlocksModel::fetchable(PlatformApi* api, const QString& address)
{
    if (address.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return true;
    return api && api->internalMediaUri(address).has_value();
}

void MessageBlocksModel::allChanged(const QList<int>& roles)
{
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1), roles);
}

QString MessageBlocksModel::colored(const QString& html) const
{
    const Theme* theme = Theme::instance();
    QString out = html;
    // On the accent bubble inline code sits on a light veil of white.
    const QString codeBg = m_inverted ? QStringLiteral("rgba(255,255,255,0.22)") : theme->surfaceContainerHigh().name();
    const QString link = m_inverted ? QStringLiteral("#ffffff") : theme->primary().name();
    out.replace(QLatin1String(markdown::kCodeBackground), codeBg);
    out.replace(QLatin1String(markdown::kLinkColor), link);
    return out;
}

int MessageBlocksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant MessageBlocksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_count || index.row() >= m_stream.size())
        return {};
    const markdown::Block& b = m_stream.at(index.row());
    switch (role) {
    case KindRole: return markdown::kindName(b.kind);
    case HtmlRole: return colored(b.html);
    case LanguageRole: return b.language;
    case CodeRole: return b.code;
    case UrlRole: return b.url;
    case AltRole: return b.alt;
    case FetchableRole: return b.kind == markdown::BlockKind::Image && fetchable(m_api, b.url);
    case HeaderRole: {
        QStringList cells;
        for (const QString& c : b.header)
            cells << colored(c);
        return cells;
    }
    case RowsRole: {
        QVariantList rows;
        for (const QStringList& r : b.rows) {
            QStringList cells;
            for (const QString& c : r)
                cells << colored(c);
            rows << QVariant(cells);
        }
        return rows;
    }
    case AlignsRole: {
        QVariantList aligns;
        for (int a : b.aligns)
            aligns << a;
        return aligns;
    }
    default: return {};
    }
}

QHash<int, QByteArray> MessageBlocksModel::roleNames() const
{
    return {{KindRole, "kind"},         {HtmlRole, "html"},   {LanguageRole, "language"},
            {CodeRole, "code"},         {UrlRole, "url"},     {AltRole, "alt"},
            {FetchableRole, "fetchable"}, {HeaderRole, "header"}, {RowsRole, "rows"},
            {AlignsRole, "aligns"}};
}

void MessageBlocksModel::copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QFont MessageBlocksModel::codeFont(qreal pixelSize)
{
    QFont f;
    f.setStyleHint(QFont::Monospace);
    f.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("monospace")});
    f.setPointSizeF(pixelSize * 72.0 / 96.0);
    return f;
}
