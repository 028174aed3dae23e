// The selected agent's workspace folder (FilesPage.qml), one folder at a
// time: folders first, then files, each group by name in code-unit order.
// A tap enters a folder, previews an image, opens a small text file in the
// TextEditor or downloads anything else; the row menu downloads, renames and
// deletes; the header goes up, makes a folder or an empty text file and
// uploads a file into the current folder. The frame keys the page by the
// agent, so another agent starts it afresh at "/".
//
// An entry without a path is never renamed or deleted: its path would
// address the workspace root.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "data/models.h"
#include "ui/components/page_model.h"

#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QList>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT FilesPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    // The folder shown ("/" at first); it changes before its load starts.
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(QString shownPath READ shownPath NOTIFY pathChanged)
    Q_PROPERTY(bool atRoot READ atRoot NOTIFY pathChanged)

public:
    // What a tap on an entry does.
    enum class Opening { Enter, Preview, Edit, Download };
    static constexpr qint64 kEditableBytes = 2'097'152;   // 2 MiB still opens

    explicit FilesPageModel(QObject* parent = nullptr);

    QString path() const { return m_path; }
    QString shownPath() const { return shownText(m_path); }
    bool atRoot() const { return m_path == QLatin1String("/"); }
    const QList<WorkspaceFile>& entries() const { return m_entries; }
    WorkspaceFile entryAt(int row) const { return m_entries.value(row); }

    // --- the rules, pure ---------------------------------------------------------------
    // Folders before files, each by name in code-unit order.
    static QList<WorkspaceFile> sorted(QList<WorkspaceFile> entries);
    // "/a/b" → "/a", "/a/b/" → "/a", "/a" → "/", "/" → "/".
    static QString parentPath(const QString& path);
    // The lower-cased last piece after "."; a name without "." is its own.
    static QString extensionOf(const QString& name);
    static bool isImage(const QString& name);
    // The "mime_type" of an image name; none for any other.
    static std::optional<QString> mimeFor(const QString& name);
    // At most 2 MiB and an editable extension.
    static bool isEditable(const WorkspaceFile& entry);
    static Opening openingOf(const WorkspaceFile& entry);
    // The folder, a "/" unless it ends with one, and the name.
    static QString childPath(const QString& folder, const QString& name);
    // The entry's path up to and including its last "/", then the name.
    static QString renamedPath(const QString& path, const QString& name);
    // Refused: a name with "/" or "\", and "." and "..".
    static bool isSingleName(const QString& name);
    // title, subtitle, folder, menu [{text, value}], key (the path).
    static QVariantMap entryRow(const WorkspaceFile& entry);

    // --- the screen's controls -------------------------------------------------------------
    Q_INVOKABLE void up() { runDetached(enter(parentPath(m_path))); }
    Q_INVOKABLE void open(int row);
    // The row menu: "download", "rename" or "delete".
    Q_INVOKABLE void choose(int row, const QString& action);
    // "folder" or "file".
    Q_INVOKABLE void create(const QString& kind) { runDetached(createEntry(kind)); }
    Q_INVOKABLE void upload() { runDetached(uploadFile()); }
    // The preview's "下载".
    Q_INVOKABLE void downloadPath(const QString& path, const QString& name);

    QCoro::Task<void> enter(QString path);
    QCoro::Task<void> edit(WorkspaceFile entry);
    QCoro::Task<void> download(WorkspaceFile entry);
    QCoro::Task<void> rename(WorkspaceFile entry);
    QCoro::Task<void> remove(WorkspaceFile entry);
    QCoro::Task<void> preview(WorkspaceFile entry);
    QCoro::Task<void> createEntry(QString kind);
    QCoro::Task<void> uploadFile();

signals:
    void pathChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& object) const override;

private:
    // What an action that runs past the page's own call needs: the server,
    // the dialogs, whether the page is still shown, the page and the agent
    // (read now). None once the page has left or lacks either.
    struct Scope {
        PlatformApi* api;
        UiServices* ui;
        QPointer<QObject> alive;
        QPointer<FilesPageModel> page;
        QString agent;
    };
    std::optional<Scope> actionScope();
    // Runs `action` through runUi (failures in a snack bar, no success text).
    QCoro::Task<void> runQuietly(Action action);

    QString m_path = QStringLiteral("/");
    QList<WorkspaceFile> m_entries;
};

// The image of the preview dialog, fitted into its box (aspect kept).
class TESSALY_APP_EXPORT PreviewImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A QImage (a QVariant, so that QML may pass it along untyped).
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)

public:
    explicit PreviewImage(QQuickItem* parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return m_image; }
    void setImageValue(const QVariant& image) { setImage(image.value<QImage>()); }
    QSize imageSize() const { return m_image.size(); }
    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage m_image;
};
