#pragma once

// The members offered over the group composer while the text before the caret ends in "@" and a
// word: a model of the matching members, a painting delegate, and the list that completes the
// word to "@" + username + " " when a row is chosen.

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

namespace platform {
class LimitedTextEdit;
}

namespace zentaro {

// The lower-cased word after an "@" that starts the text or follows white space and runs to the
// end of `beforeCaret` without white space or another "@"; none when there is no such word.
std::optional<QString> mentionQuery(const QString &beforeCaret);

// The accepted, not deleted members other than myId with a text username whose lower-cased
// name + " " + username contains query, in the members' order.
QList<QJsonObject> mentionCandidates(const QList<QJsonObject> &members, const QString &myId, const QString &query);

struct MentionEdit {
    QString text;
    int caret = 0;
};
// text with the "@" word that ends at caret replaced by "@" + username + " "; the caret after
// the space. None when no "@" word ends at caret.
std::optional<MentionEdit> completeMention(const QString &text, int caret, const QString &username);

class MentionModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, UsernameRole, IdRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setMembers(const QList<QJsonObject> &members);
    const QList<QJsonObject> &members() const { return _members; }

private:
    QList<QJsonObject> _members;
};

class MentionDelegate : public QStyledItemDelegate {
public:
    static constexpr int kRowHeight = 48;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Follows the field's text and caret; shown only while there is something to offer.
class MentionSuggestions : public QListView {
    Q_OBJECT

public:
    static constexpr int kMaxHeight = 144;

    MentionSuggestions(platform::LimitedTextEdit *field, QList<QJsonObject> members, QString myId,
                       QWidget *parent = nullptr);

    void setMembers(QList<QJsonObject> members);
    // Off, nothing is offered (the group is not writable).
    void setActive(bool active);
    bool active() const { return _active; }
    MentionModel &suggestions() { return _model; }
    // Completes the word with the row's member, as a tap on it does.
    void choose(int row);

    QSize sizeHint() const override;

private:
    void refresh();

    QPointer<platform::LimitedTextEdit> _field;
    QList<QJsonObject> _members;
    QString _myId;
    bool _active = true;
    MentionModel _model;
    // The field's value that the list was built for.
    QString _builtText;
    int _builtCaret = -1;
};

} // namespace zentaro
