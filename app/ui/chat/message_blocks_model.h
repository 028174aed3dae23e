// The blocks of one message's Markdown as a list model for MessageBlocks.qml.
//
//     MessageBlocks { text: message.text; api: controller.api }
//
// Setting `text` again re-parses only the last chunk
// (markdown::StreamingMarkdown) and changes, inserts or removes only the rows
// that differ, so the delegates of finished blocks stay as they are. The
// caller coalesces text changes to at most one per frame.
//
// In the transcript the model follows its message's row instead:
//
//     MessageBlocks { transcript: chat.transcript; messageId: row.messageId }
//
// and reads the row's text in place when the row says its text changed, so
// that no copy of a growing reply is kept beside the row's (which would make
// every word copy it).
//
// While `streaming` (the message is pending), a long open block comes in
// pieces: its `pieces` role is a list model of the finished pieces, which
// never change and only grow at the end, and its html or code is the part
// after them; a long open paragraph's start up to a cut inside it is its
// `lead` role, which grows at the end, and its html the rest (the view shows
// the two as one text). When `streaming` turns false the whole text is parsed again,
// and the rows end as a whole parse gives them (no pieces).
//
// A table's body rows are a list model of their own (its `tableRows` role):
// a table that streams stays one block, its rows added at the end as they
// come and only its open rows changed.
#pragma once

#include "app_export.h"
#include "data/api.h"
#include "ui/chat/block_heights.h"
#include "ui/chat/markdown_blocks.h"
#include "ui/chat/transcript_model.h"

#include <QAbstractListModel>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MessageBlocksModel;

// The finished pieces of one streaming block, each shown by an item of its
// own: rows are only ever added at the end. Role "piece": rich text (with
// the block model's colours) or code.
class TESSALY_APP_EXPORT MessagePiecesModel : public QAbstractListModel {
    Q_OBJECT

public:
    MessagePiecesModel(bool rich, MessageBlocksModel* blocks);

    int count() const { return static_cast<int>(m_pieces.size()); }
    const QString& last() const { return m_pieces.back(); }
    void append(const QStringList& pieces, qsizetype from);
    void recolor();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool m_rich;
    MessageBlocksModel* m_blocks;
    QStringList m_pieces;
};

// The body rows of one table block, each shown by an item of its own: a
// table that streams adds rows at the end and changes its last ones, and
// its rows before them stay as they are. Role "cells": the row's cells as
// rich text (with the block model's colours).
class TESSALY_APP_EXPORT MessageTableRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit MessageTableRowsModel(MessageBlocksModel* blocks);

    int count() const { return static_cast<int>(m_rows.size()); }
    // Shows `rows`, whose first `kept` rows are those shown: only the rows
    // after them are compared. True when any row changed, came or went.
    bool show(const QList<QStringList>& rows, qsizetype kept);
    void recolor();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    MessageBlocksModel* m_blocks;
    QList<QStringList> m_rows;
};

class TESSALY_APP_EXPORT MessageBlocksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(PlatformApi* api READ api WRITE setApi NOTIFY apiChanged)
    // Text on the accent colour (the user's bubble): links and inline code
    // take colours that read on it.
    Q_PROPERTY(bool inverted READ inverted WRITE setInverted NOTIFY invertedChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    // The row whose text is shown (with a transcript and an id, `text` is not used).
    Q_PROPERTY(TranscriptModel* transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    // The blocks' heights as their items report them (estimated for blocks
    // that have no item), for a body that has items only near the view:
    // the space between blocks, and where the last block ends.
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY heightsChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY heightsChanged)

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
        RowsRole,        // table: list of QStringList (the view reads TableRowsRole)
        AlignsRole,      // table: list of int
        NestRole,        // what holds the block: "i" a list item, "q" a quote, outermost first
        MarkerRole,      // the first block of a list item: its marker ("1.", "•", a task box)
        LinkRole,        // image: the address of the link around it, or ""
        TightRole,       // the block sits close under the one before (a tight list)
        JoinedRole,      // how many of its containers hold the block before too
        PiecesRole,      // text and code while streaming: MessagePiecesModel, or null
        BlockRowRole,    // the row itself (rows only come and go at the end)
        TopRole,         // where the block starts, from the heights (MessageBlocksWindow keeps it current)
        LeadRole,        // text while streaming: the kept start of an open paragraph, shown before html
        TableRowsRole,   // table: MessageTableRowsModel of its body rows, else null
    };

    explicit MessageBlocksModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    PlatformApi* api() const { return m_api; }
    void setApi(PlatformApi* api);
    bool inverted() const { return m_inverted; }
    void setInverted(bool inverted);
    int count() const { return m_count; }
    bool streaming() const { return m_stream.streaming(); }
    void setStreaming(bool streaming);
    TranscriptModel* transcript() const { return m_transcript; }
    void setTranscript(TranscriptModel* transcript);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);

    // True for an image address that may be fetched: a "data:image/" address
    // (decoded locally) or one that PlatformApi::internalMediaUri accepts.
    // Nothing else is ever fetched.
    static bool fetchable(PlatformApi* api, const QString& address);

    // The monospace font of code (Theme::mono) at a size in logical pixels.
    Q_INVOKABLE static QFont codeFont(qreal pixelSize);
    // Puts the text on the clipboard unchanged (the code block's copy button).
    Q_INVOKABLE static void copyToClipboard(const QString& text);
    // A code block's whole code, its pieces included (what its copy button copies).
    Q_INVOKABLE QString wholeCode(int row) const;
    // The rich text with the colours of the theme and the side put in.
    QString colored(const QString& html) const;

    const markdown::Block& block(int row) const { return m_stream.at(row); }

    qreal spacing() const { return m_heights.spacing(); }
    void setSpacing(qreal spacing);
    qreal contentHeight() const { return m_heights.total(); }
    const BlockHeights& heights() const { return m_heights; }
    // A block's item reports its height (a log n change).
    Q_INVOKABLE void setMeasuredHeight(int row, qreal height);
    // Holds the block's top where it is (BlockHeights::hold); -1 lets go.
    // Moves no top, so nothing is announced.
    void holdBlock(int row) { m_heights.hold(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();
    void apiChanged();
    void invertedChanged();
    void countChanged();
    void streamingChanged();
    void transcriptChanged();
    void messageIdChanged();
    void heightsChanged();

private:
    void allChanged(const QList<int>& roles);
    // The text of the followed row (null when none is followed or found).
    const QString* followedText();
    // Shows the followed row's text again, when it is followed.
    void follow();
    void apply(const markdown::StreamingMarkdown::Change& change);
    // `keptRows`: a table's first rows that are as they were (see Change).
    QList<int> changedRoles(int row, const markdown::Block& was, const markdown::Block& now, qsizetype keptRows);
    void setPieces(int row, const markdown::Block& block);
    void setTable(int row, const markdown::Block& block);
    QStringList coloredCells(const QStringList& cells) const;

    QString m_text;
    QPointer<TranscriptModel> m_transcript;
    QString m_messageId;
    int m_row = -1;   // where the followed message was last found
    QPointer<PlatformApi> m_api;
    bool m_inverted = false;
    markdown::StreamingMarkdown m_stream;
    int m_count = 0;
    QList<MessagePiecesModel*> m_pieces;   // per row, null without pieces
    QList<MessageTableRowsModel*> m_tables;   // per row, null but for a table
    // Per row: a paragraph's lead (what it was coloured from, and coloured).
    // It only grows while its paragraph stays open: what it adds is coloured.
    struct Lead {
        QString source;
        QString colored;
    };
    mutable QList<Lead> m_leads;
    BlockHeights m_heights;
};
