#pragma once

// The announcement card in its two forms: a widget for the details page (body and reference
// selectable, attachments tappable) and a painted layout for the rows of the announcements list.

#include "zentaro/features/announcement_records.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;

namespace zentaro {

class StaffAvatar;

// Small painted marks of the card and the receipts.
enum class AnnouncementMark { Megaphone, Pin, PinOutline, DoubleCheck, Clock, Flag };
void paintAnnouncementMark(QPainter &painter, AnnouncementMark mark, const QRectF &box, const QColor &color);

// The card widget. onTap: the whole card's tap (none on the details page). onOpenFile: an
// attachment's tap on the details page; none makes the cards inert.
class AnnouncementMessage : public QWidget {
    Q_OBJECT

public:
    AnnouncementMessage(QJsonObject announcement, bool arabic, bool full, std::function<void()> onTap,
                        std::function<void(QString)> onOpenFile, QWidget *parent = nullptr);

    const QJsonObject &announcement() const { return _announcement; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QJsonObject _announcement;
    std::function<void()> _onTap;
};

// The list form, painted: measures itself for a width and paints into a box. The texts are
// those of the widget form; the body is plain text and attachments are drawn, not tappable on
// their own (a tap anywhere opens the row).
class AnnouncementCardLayout {
public:
    struct Style {
        QFont name, line, small, title, body;
        QColor card, border, text, muted, primary, unread;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    static Style styleFor(const QWidget *context);

    static constexpr int kMargin = 8;    // around the card
    static constexpr int kPadding = 16;  // inside it
    static constexpr int kAvatar = 50;

    // The height of the card (margins included) at a width.
    static int heightFor(const AnnouncementRecord &record, bool arabic, const Style &style, int width);
    // avatar paints the sender's avatar into its box.
    static void paint(QPainter &painter, const QRect &box, const AnnouncementRecord &record, bool arabic,
                      const Style &style, const std::function<void(QPainter &, const QRect &)> &avatar);
};

// The texts the card shows.
QString announcementSenderName(const AnnouncementRecord &record, bool arabic);
QString announcementSentLine(const QJsonObject &announcement, bool arabic);

} // namespace zentaro
