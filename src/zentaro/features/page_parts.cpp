/*
 * Builds the widgets that several pages share and wires up their common behaviour: leaving on a
 * key press and reloading on live events. The builders give each widget a parent, which owns it,
 * and return plain pointers for the page to fill in and connect. Object names come from the
 * caller's keys, apart from the bar's fixed one.
 */
#include "zentaro/features/page_parts.h"

#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zentaro::pages {

AppBar addAppBar(QWidget *page, QVBoxLayout *layout, const QString &backKey, const QString &titleKey,
                 const QString &title, bool arabic, int endMargin) {
    AppBar bar;
    bar.frame = new QFrame(page);
    bar.frame->setObjectName(QStringLiteral("app-bar"));
    bar.row = new QHBoxLayout(bar.frame);
    bar.row->setContentsMargins(8, 8, endMargin, 8);
    bar.back = new QPushButton(arabic ? QStringLiteral("→") : QStringLiteral("←"), bar.frame);
    bar.back->setObjectName(backKey);
    AppTheme::setButtonKind(bar.back, ButtonKind::Text);
    bar.back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    bar.title = new QLabel(title, bar.frame);
    if (!titleKey.isEmpty()) bar.title->setObjectName(titleKey);
    bar.title->setTextFormat(Qt::PlainText);
    bar.title->setProperty("role", QByteArray("titleLarge"));
    bar.row->addWidget(bar.back);
    // The stretch of 1 gives the title the spare width, so buttons added to the row later end up
    // at the far end.
    bar.row->addWidget(bar.title, 1);
    layout->addWidget(bar.frame);
    return bar;
}

QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text, const char *tone) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (tone) label->setProperty("tone", QByteArray(tone));
    return label;
}

QProgressBar *progressLine(QWidget *parent, const QString &key) {
    auto *progress = new QProgressBar(parent);
    progress->setObjectName(key);
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(4);
    return progress;
}

void showError(QLabel *line, const std::optional<QString> &error) {
    // The text is cleared along with hiding, so no old message stays in the label. An error that
    // is present but empty still shows the line.
    line->setText(error.value_or(QString()));
    line->setVisible(error.has_value());
}

bool isBackKey(int key, Qt::KeyboardModifiers modifiers) {
    // Alt must be the sole modifier for Left, so Ctrl+Alt+Left does not match; Escape and the back
    // key match with whatever modifiers are held.
    return key == Qt::Key_Escape || key == Qt::Key_Back || (key == Qt::Key_Left && modifiers == Qt::AltModifier);
}

bool leaveOnBackKey(QKeyEvent *event, const std::function<void()> &leave) {
    if (!isBackKey(event->key(), event->modifiers())) return false;
    leave();
    event->accept();
    return true;
}

QListView *cardList(QWidget *parent, const QString &key, QAbstractItemModel *model, const QString &accessibleName,
                    int batchSize) {
    auto *list = new QListView(parent);
    list->setObjectName(key);
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setResizeMode(QListView::Adjust);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(batchSize);
    list->setFrameShape(QFrame::NoFrame);
    list->setAccessibleName(accessibleName);
    return list;
}

void layerOver(QWidget *area, QWidget *empty, QListView *list) {
    auto *stack = new QStackedLayout(area);
    // StackAll keeps both widgets visible, where the default mode would show one at a time. As
    // empty lies on top, it must let the mouse through or the list could not be scrolled or
    // clicked.
    stack->setStackingMode(QStackedLayout::StackAll);
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(empty);
    stack->addWidget(list);
    empty->raise();
}

std::unique_ptr<LiveSubscription> followLive(QWidget *page, Api &api, std::function<void()> reload,
                                             std::function<void(std::exception_ptr)> fail) {
    // The handlers hold a guarded pointer, which turns null when the page is destroyed, so an
    // event arriving after that does nothing instead of calling into a dead page.
    QPointer<QWidget> self(page);
    LiveStream::Handlers handlers;
    handlers.onEvent = [self, reload = std::move(reload)] {
        if (self) reload();
    };
    handlers.onError = [self, fail = std::move(fail)](const LiveError &error) {
        if (!self) return;
        // A typed failure is passed on as its own exception, so fail can tell kinds apart by
        // rethrowing it; otherwise the bare text is wrapped in a PlatformError.
        fail(error.failure ? std::make_exception_ptr(*error.failure)
                           : std::make_exception_ptr(PlatformError(error.text)));
    };
    return api.watch().listen(page, std::move(handlers));
}

} // namespace zentaro::pages
