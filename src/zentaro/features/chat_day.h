#pragma once

// What stands around the message bubbles of a chat: the rule for a day label before a message,
// the day label itself, and the chat page's background.

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

namespace zentaro {

// True when there is no previous message, or when the two messages' "created" times fall on
// different local dates.
bool newChatDay(const std::optional<QJsonObject> &previous, const QJsonObject &message);

// "Today", "Yesterday", else the medium date of the message's local day.
class ChatDayLabel : public QWidget {
    Q_OBJECT

public:
    ChatDayLabel(double created, bool arabic, QWidget *parent = nullptr);

    // The label for created (epoch seconds) as seen on the local day `today`.
    static QString text(double created, bool arabic, QDate today = QDate::currentDate());
    // The medium date of a day: "Mar 2, 2026" / "2 مارس 2026".
    static QString mediumDate(QDate day, bool arabic);

    QString text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// The chat page's body on the surface colour; a click that no control inside takes takes the
// keyboard focus away from whatever holds it.
class ChatBackdrop : public QWidget {
    Q_OBJECT

public:
    explicit ChatBackdrop(QWidget *child, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace zentaro
