// The blocks of one message's Markdown as a list model for MessageBlocks.qml.
//
//     MessageBlocks { text: message.text; api: controller.api }
//
// Setting `text` again while a reply streams re-parses only the last chunk
// (markdown::StreamingMarkdown) and changes, inserts or removes only the rows
// that differ, so the delegates of finished blocks stay as they are. The
// caller coalesces text changes to at most one per frame.
#pragma once

#include "app_export.h"
#include "data/api.h"
#include "ui/chat/markdown_blocks.h"

#include <QAbstractListModel>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT MessageBlocksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(PlatformApi* api READ api WRITE setApi NOTIFY apiChanged)
    // Text on the accent colour (the user's bubble): links and inline code
    // take colours that read on it.
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted NOTIFY invertedChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "text", "code", "image", "table", "rule", "quote"
        HtmlRole,
        LanguageRole,
        CodeRole,
        UrlRole,
        AltRole,
        FetchableRole,   // image: may be read through PlatformApi::media
        HeaderRole,      // table: QStringList
        RowsRole,        // table: list of QStringList
        AlignsRole,      // table: list of int
    };

    explicit MessageBlocksModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    PlatformApi* api() const { return m_api; }
    void setApi(PlatformApi* api);
    bool inverted() const { return m_inverted; }
    void setInverted(bool inverted);
    int count() const { return m_count; }

    // True for an image address that may be fetched: a "data:image/" address
    // (decoded locally) or one that PlatformApi::internalMediaUri accepts.
    // Nothing else is ever fetched.
    static bool fetchable(PlatformApi* api, const QString& address);

    // The monospace font of code ("Cascadia Mono", "Consolas", then the
    // system's monospace) at a size in logical pixels.
    Q_INVOKABLE static QFont codeFont(qreal pixelSize);
    // Puts the text on the clipboard unchanged (the code block's copy button).
    Q_INVOKABLE static void copyToClipboard(const QString& text);

    const markdown::Block& block(int row) const { return m_stream.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();
    void apiChanged();
    void invertedChanged();
    void countChanged();

private:
    QString colored(const QString& html) const;
    void allChanged(const QList<int>& roles);

    QString m_text;
    QPointer<PlatformApi> m_api;
    bool m_inverted = false;
    markdown::StreamingMarkdown m_stream;
    int m_count = 0;
};
