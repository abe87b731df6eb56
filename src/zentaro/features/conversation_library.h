#pragma once

// The shared content of one conversation: its photos and videos, other files and the web links
// of its messages, in three tabs with a search; a file opens in the attachment preview, a link in
// the desktop's browser, and "View message" hands the message's id back to the chat.

#include "zentaro/core/api.h"
#include "zentaro/core/attachments.h"
#include "zentaro/features/keyed_rows.h"
#include "zentaro/features/live_list_page.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;

namespace platform {
class RefreshControl;
class SegmentedControl;
} // namespace platform

namespace zentaro {

// The link without trailing punctuation and without closing brackets that have no partner.
QString trimLink(const QString &link);
// The distinct http and https links of a text, in order of first appearance, each trimmed and
// kept only when it parses strictly with a host.
QStringList messageLinks(const QString &text);

// "size / 1024 rounded up" and " KB"; a missing or negative size counts as 0.
QString kilobytesText(qint64 size);

// One row of a tab: the message (for links with "url" added) and the lower-cased text the
// search looks in.
struct LibraryItem {
    QJsonObject record;
    QString searchText;
    QString id() const;
    QString url() const;
};

struct LibraryTabs {
    QList<LibraryItem> media, files, links;
    const QList<LibraryItem> &of(const QString &tab) const;
};

// The three tabs of the messages, each in their order.
LibraryTabs libraryTabs(const QList<QJsonObject> &messages);
// The items whose search text holds the trimmed query in any letter case; all for a blank one.
QList<LibraryItem> searchLibrary(const QList<LibraryItem> &items, const QString &query);

// The library's answer: the "messages" list not deleted, newest first. Fails with
// TypeError("wrong_shape") when the answer has no list "messages" or an entry is no object.
QList<QJsonObject> libraryMessages(const QJsonValue &answer);

// Rows of the shown tab. A new list keeps the rows whose ids stay, so the scroll position lasts.
class LibraryItemsModel : public BusyRowsModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, UrlRole, NameRole, MimeRole, SizeRole, BusyRole, LinkRole };

    explicit LibraryItemsModel(QObject *parent = nullptr) : BusyRowsModel(BusyRole, parent) {}

    void setItems(QList<LibraryItem> items, bool links);
    const QList<LibraryItem> &items() const { return _items; }
    bool links() const { return _links; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString keyOf(const LibraryItem &item) const;

    QList<LibraryItem> _items;
    bool _links = false;
};

// One card: the tile (link icon or file badge, title in two lines, host or size) and under it
// the copy button (links) and "View message". Hit-tests its three parts.
class LibraryItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { None, Tile, Copy, View };
    using Act = std::function<void(const QModelIndex &index, Part part)>;

    LibraryItemDelegate(bool arabic, Act act, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The part under pos in a card drawn in rect.
    Part partAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Layout {
        QRect tile, badge, title, subtitle, copy, view;
    };
    Layout layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool _arabic;
    Act _act;
};

class ConversationLibrary : public LiveListPage {
    Q_OBJECT

public:
    static constexpr qint64 kPreviewLimit = 26'214'400;
    // Rows measured per turn of the event loop: a keystroke lays out what is seen first.
    static constexpr int kLayoutBatch = 40;

    // kind "direct" (targetId the peer) or "group" (the group). Loads at once and on every live
    // event. exit: the root's sign-out.
    ConversationLibrary(Api &api, QString kind, QString targetId, bool arabic, std::function<void()> exit,
                        AttachmentFiles files, QWidget *parent = nullptr);
    ~ConversationLibrary() override;

    // Fetches one message's file and shows it until the preview closes; one at a time per id.
    QCoro::Task<void> preview(QJsonObject item);
    // Asks the host to open the link; anything but true shows the failure text.
    QCoro::Task<void> openLink(QString url);
    void copyLink(const QString &url);
    void setQuery(const QString &query);
    void setTab(const QString &tab);

    const QList<QJsonObject> &items() const { return _items; }
    const LibraryTabs &tabs() const { return _tabs; }
    QString query() const { return _query; }
    QString tab() const { return _tab; }
    LibraryItemsModel *model() const { return _model; }
    QListView *list() const { return _list; }

    static QString failureText(bool arabic);

private:
    QCoro::Task<void> fetch() override;
    void clear() override;
    void rebuild() override;
    void leave(std::optional<QString> messageId);

    const QString _kind;
    const QString _targetId;
    AttachmentFiles _files;

    QList<QJsonObject> _items;
    LibraryTabs _tabs;
    QString _query;
    QString _tab = QStringLiteral("media");

    QLineEdit *_search = nullptr;
    platform::SegmentedControl *_tabsControl = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QLabel *_empty = nullptr;
    QListView *_list = nullptr;
    LibraryItemsModel *_model = nullptr;
    platform::RefreshControl *_refresh = nullptr;
};

// GET the attachment's file ("groups/" + targetId + "/files/" + id for a group, else "files/" +
// id) and, while context is shown, pushes the preview and waits until it closes. Fails with the
// request's failure, FormatError("base64"), FormatError("file_size") over 25 MiB, or
// TypeError("wrong_shape").
QCoro::Task<void> previewLibraryFile(QPointer<QWidget> context, Api &api, QJsonObject item, QString kind,
                                     QString targetId, bool arabic, AttachmentFiles files);

} // namespace zentaro
