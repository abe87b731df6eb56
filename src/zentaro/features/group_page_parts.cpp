/*
 * Builds the frame and small parts of the group pages on top of the general helpers in pages.
 * addLoadingFrame uses addAppBar for the top and puts a stack beneath it, to which the caller adds
 * its own layers. Object names are made from the caller's key plus a suffix, so keys must differ
 * between pages if the widgets are to be told apart by name.
 */
#include "zentaro/features/group_page_parts.h"

#include "platform/widgets/progress_ring.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace zentaro::groupPages {

// Draws in two passes: the style paints the panel with icon and text emptied from the option, then
// both are drawn by hand as one centred block.
void IconTextButton::paintEvent(QPaintEvent *) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QIcon icon = option.icon;
    const QString text = option.text;
    option.icon = QIcon();
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);   // the panel and the focus frame
    const QRect r = rect();
    const int side = icon.isNull() ? 0 : iconSize().width();
    const int gap = side ? 8 : 0;
    const QFontMetrics metrics(font());
    // Keeps 24 pixels free beside the block and never goes below zero in a narrow button. At 200
    // wide with a 20 pixel icon the text gets 200 - 20 - 8 - 24 = 148 before it is elided.
    const int room = std::max(0, r.width() - side - gap - 24);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    const int width = metrics.horizontalAdvance(shown);
    // With width 200, icon 20, gap 8 and text 72 the block is 100 wide and starts at 99 - 50 = 49.
    // Left to right the icon is at 49 and the text at 77; right to left the text is at 49 and the
    // icon at 129.
    const int start = r.center().x() - (side + gap + width) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect iconBox(rtl ? start + width + gap : start, r.center().y() - side / 2, side, side);
    const QRect textBox(rtl ? start : start + side + gap, r.top(), width + 1, r.height());
    if (side) icon.paint(&p, iconBox, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(textBox, int(Qt::AlignCenter | Qt::TextSingleLine), shown);
}

QPushButton *addAppBar(QWidget *page, QVBoxLayout *layout, const QString &key, const QString &title, bool arabic) {
    QPushButton *back = pages::addAppBar(page, layout, key + QStringLiteral("-back"), key + QStringLiteral("-title"),
                                         title, arabic, 16)
                            .back;
    back->setAccessibleName(back->toolTip());
    return back;
}

LoadingFrame addLoadingFrame(QWidget *page, const QString &key, const QString &title, bool arabic) {
    // The page must not have a layout yet, as Qt does not replace one that is already set.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPushButton *back = addAppBar(page, layout, key, title, arabic);

    auto *area = new QWidget(page);
    auto *stack = new QStackedLayout(area);
    layout->addWidget(area, 1);

    auto *waiting = new QWidget(area);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *ring = new platform::ProgressRing(36, waiting);
    ring->setObjectName(key + QStringLiteral("-progress"));
    waitingLayout->addWidget(ring, 0, Qt::AlignCenter);
    // The first widget added to a stacked layout becomes the current one, so the ring shows until
    // the caller switches layers.
    stack->addWidget(waiting);
    return {back, area, stack};
}

QVBoxLayout *centredColumn(QWidget *holder, int maxWidth) {
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(maxWidth);
    // The column takes nearly all the room up to its width; the stretches share the rest.
    outer->addStretch(1);
    // With a limit of 600, a holder 400 wide gives the column nearly all 400, while one 1000 wide
    // stops it at 600 and leaves 200 on each side.
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    // The returned layout belongs to the inner column, so widgets added to it become the column's
    // children, not the holder's.
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);
    return layout;
}

QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text, const char *tone) {
    return pages::plainLabel(parent, key, text, tone);
}

bool isBackKey(int key, Qt::KeyboardModifiers modifiers) { return pages::isBackKey(key, modifiers); }

} // namespace zentaro::groupPages
