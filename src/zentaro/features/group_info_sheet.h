#pragma once

// The discussion group's information sheet: the group's title and whether it can be written
// in, its pinned message, the owner's invitation entry and the members with their state. One
// painted list, so that a group of any size scrolls as one.

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

namespace zentaro {

struct GroupInfoRow {
    enum class Kind { Header, Pinned, Invite, MembersHeading, Member };
    Kind kind = Kind::Header;
    QString title;      // the group's title, the entry's label, the member's name
    QString subtitle;   // the group's kind, the pinned body, the member's status
    QString id;         // the pinned message's id, the member's id
    bool inviteAgain = false;
};

// The sheet's rows for the group as the user sees it: a header, the pinned message when there is
// one, the owner's "Invite to group" while the group is writable, the heading and one row per
// member in the record's order; "Invite again" for a member who declined or left and whose
// account stays, only for the owner of a writable group.
QList<GroupInfoRow> groupInfoRows(const QJsonObject &group, const QString &myId, bool arabic);
// A member's status line: "Group owner" for the owner, else by the member's state.
QString memberStatusText(const QJsonObject &member, const QString &ownerId, bool arabic);

class GroupInfoModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, IdRole, InviteAgainRole };

    explicit GroupInfoModel(QList<GroupInfoRow> rows, QObject *parent = nullptr);

    const QList<GroupInfoRow> &rows() const { return _rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<GroupInfoRow> _rows;
};

// Paints the rows and reports a press on the pinned row, the invitation row or a member's
// "Invite again".
class GroupInfoDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using Chosen = std::function<void(const QModelIndex &index)>;

    GroupInfoDelegate(bool arabic, Chosen chosen, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a member's "Invite again" sits in a row drawn in rect.
    QRect inviteAgainRect(const QStyleOptionViewItem &option) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    bool _arabic;
    Chosen _chosen;
};

// The sheet's content: the list, closing its sheet with {"action": "jump" | "invite", "id"}.
class GroupInfoSheet : public QListView {
    Q_OBJECT

public:
    GroupInfoSheet(const QJsonObject &group, const QString &myId, bool arabic, QWidget *parent = nullptr);

    GroupInfoModel *infoModel() const { return _model; }
    GroupInfoDelegate *infoDelegate() const { return _delegate; }
    // What a press on the row does, as a press would.
    void choose(const QModelIndex &index);

private:
    GroupInfoModel *_model = nullptr;
    GroupInfoDelegate *_delegate = nullptr;
};

} // namespace zentaro
