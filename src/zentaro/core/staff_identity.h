#pragma once

// How a person is drawn everywhere: the round avatar with a ring in their highlight colour, and
// the title line under their name. A person is the service's map ("avatar_id", "color",
// "title", "broadcast_scope").

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace zentaro {

class ProfileAvatar;

// The highlight names: "none", "gold", "purple", "teal", "blue", "rose", "orange".
QStringList staffColorNames();
// The colour of a highlight name; none for "none", a missing or an unknown name.
std::optional<QColor> staffColor(const QString &name);
// The label of a highlight name; a name not in the table comes back as it is.
QString staffColorName(const QString &name, bool arabic);

// The round avatar: the picture (the drawn figure when the person has no avatar id, else
// ProfileAvatar at 40) inside a ring 2 wide, 3 away from it.
class StaffAvatar : public QWidget {
    Q_OBJECT

public:
    explicit StaffAvatar(QJsonObject person, QWidget *parent = nullptr);

    void setPerson(QJsonObject person);
    const QJsonObject &person() const { return _person; }
    // Transparent when the person has no known highlight.
    QColor ringColor() const;
    // Null when the person has no avatar id and the drawn figure shows.
    ProfileAvatar *picture() const { return _picture; }
    double pictureDiameter() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QJsonObject _person;
    ProfileAvatar *_picture = nullptr;
};

// StaffAvatar as pictures for lists that paint their rows: one hidden StaffAvatar draws each
// look (avatar id and highlight) once; an uploaded photo comes from the cache of the scope
// above the list, and the list repaints when it arrives.
class StaffAvatarStamps {
public:
    explicit StaffAvatarStamps(QWidget *list);

    QPixmap stamp(const QJsonObject &person);
    QSize size(const QJsonObject &person);

private:
    QPointer<QWidget> _list;
    StaffAvatar *_avatar;
    QHash<QString, QPixmap> _stamps;
};

// The title line's text: the title, "Department head" for a department head without one, or
// nothing; and its colour (the highlight, or the primary colour).
QString staffLabelText(const QJsonObject &person, bool arabic);
QColor staffLabelColor(const QJsonObject &person, const QWidget *context);

// The person's title line: their title, "Department head" for a department head without one,
// or nothing. One line cut with an ellipsis, in their highlight colour or the primary colour.
class StaffLabel : public QWidget {
    Q_OBJECT

public:
    StaffLabel(QJsonObject person, bool arabic, QWidget *parent = nullptr);

    QString text() const { return _text; }
    // The text as drawn at the current width, cut with an ellipsis when it does not fit.
    QString shownText() const;
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;

    QJsonObject _person;
    QString _text;
};

} // namespace zentaro
