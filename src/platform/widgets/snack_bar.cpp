/*
 * Shows messages one at a time in a host widget laid over the bottom of a window. The host holds
 * the current bar, a queue and a single-shot timer: show() and replace() put a bar into the queue,
 * showNext() takes the front one, and close() ends a bar and brings on the next. A flag on each
 * bar keeps its closed signal to one emission. The host is in no layout of the window, so it
 * watches the window's events to place itself again.
 */
#include "platform/widgets/snack_bar.h"

#include "platform/widgets/kit_texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {

namespace {

const QString kHostName = QStringLiteral("snack-bar-host");
constexpr int kMargin = 16;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 640;

} // namespace

// Reads from _request throughout, since request has been moved from. The optional buttons are only
// built here; showNext() connects them when the bar's turn comes.
SnackBar::SnackBar(SnackBarRequest request, QWidget *parent) : QFrame(parent), _request(std::move(request)) {
    setObjectName(_request.objectName.isEmpty() ? QStringLiteral("snack-bar") : _request.objectName);
    setFrameShape(QFrame::NoFrame);
    // The inverse colours of the scheme: dark on a light screen, light on a dark one.
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 8, 6);
    row->setSpacing(8);

    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("snack-bar-text"));
    _label->setTextFormat(Qt::PlainText);
    _label->setText(_request.text);
    _label->setWordWrap(true);
    _label->setForegroundRole(QPalette::ToolTipText);
    _label->setMinimumHeight(36);
    if (_request.selectableText) {
        _label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _label->setFocusPolicy(Qt::StrongFocus);
    }
    row->addWidget(_label, 1);

    if (!_request.actionLabel.isEmpty()) {
        _action = new QPushButton(_request.actionLabel, this);
        _action->setObjectName(QStringLiteral("snack-bar-action"));
        _action->setFlat(true);
        _action->setCursor(Qt::PointingHandCursor);
        row->addWidget(_action, 0, Qt::AlignVCenter);
    }
    if (_request.staysUntilDismissed) {
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("snack-bar-close"));
        _close->setText(QStringLiteral("\u2715"));
        _close->setAutoRaise(true);
        _close->setCursor(Qt::PointingHandCursor);
        row->addWidget(_close, 0, Qt::AlignVCenter);
    }
    setAccessibleName(_request.text);
}

void SnackBar::keyPressEvent(QKeyEvent *event) {
    // Only a bar whose parent is a host can be dismissed this way; elsewhere Escape gets the
    // default handling.
    if (event->key() == Qt::Key_Escape) {
        if (auto *host = qobject_cast<SnackBarHost *>(parentWidget())) {
            host->close(this, SnackBarClosedReason::Dismiss);
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void SnackBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::ToolTipBase));
    // Just the rounded shape is filled, so the window shows through at the corners.
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// ---------------------------------------------------------------------------------------------

SnackBarHost *SnackBarHost::of(QWidget *context) {
    if (!context) return nullptr;
    QWidget *window = context->window();
    if (auto *host = window->findChild<SnackBarHost *>(kHostName, Qt::FindDirectChildrenOnly)) return host;
    return new SnackBarHost(window);
}

SnackBarHost::SnackBarHost(QWidget *window) : QWidget(window) {
    setObjectName(kHostName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBarHost::expireCurrent);
    window->installEventFilter(this);
    hide();
}

SnackBarHost::~SnackBarHost() {
    // The bars are children and go with the host; their listeners still hear of it.
    for (auto &bar : _queue) {
        if (bar && !bar->_closed) {
            bar->_closed = true;
            Q_EMIT bar->closed(SnackBarClosedReason::Remove);
        }
    }
    if (_current && !_current->_closed) {
        _current->_closed = true;
        Q_EMIT _current->closed(SnackBarClosedReason::Remove);
    }
}

// The host owns the returned bar and schedules its deletion when it closes, so a caller that keeps
// the pointer needs a guarded one.
SnackBar *SnackBarHost::show(SnackBarRequest request) {
    auto *bar = new SnackBar(std::move(request), this);
    bar->hide();
    _queue.push_back(bar);
    if (!_current) showNext();
    return bar;
}

SnackBar *SnackBarHost::replace(SnackBarRequest request) {
    auto *bar = new SnackBar(std::move(request), this);
    bar->hide();
    // Must come before close(), which goes on to showNext() and takes the front. With A on screen
    // and B queued, replacing by C makes the queue C, B; A closes, C appears and B still waits.
    _queue.push_front(bar);
    if (_current)
        close(_current, SnackBarClosedReason::Hide);
    else
        showNext();
    return bar;
}

void SnackBarHost::hideCurrent() {
    if (_current) close(_current, SnackBarClosedReason::Hide);
}

void SnackBarHost::clearAll() {
    // The queue is emptied before any signal goes out: a listener that shows a new bar then adds
    // to the fresh queue and not to the one being walked, and closing the current bar below brings
    // up none of the dropped ones.
    auto queue = std::move(_queue);
    _queue.clear();
    for (auto &bar : queue) {
        if (!bar || bar->_closed) continue;
        bar->_closed = true;
        Q_EMIT bar->closed(SnackBarClosedReason::Remove);
        bar->deleteLater();
    }
    if (_current) close(_current, SnackBarClosedReason::Remove);
}

void SnackBarHost::expireCurrent() {
    _timer->stop();
    // The test matters for direct calls: a bar that stays until dismissed never starts the timer,
    // and expiring it by hand does nothing.
    if (_current && !_current->_request.staysUntilDismissed) close(_current, SnackBarClosedReason::Timeout);
}

void SnackBarHost::close(SnackBar *bar, SnackBarClosedReason reason) {
    if (!bar || bar->_closed) return;
    // Set before anything else, so a second close of the same bar, even from a listener of the
    // signal below, returns at once.
    bar->_closed = true;
    const bool wasCurrent = bar == _current;
    if (wasCurrent) {
        _timer->stop();
        _current = nullptr;
        layout()->removeWidget(bar);
        bar->hide();
    } else {
        // A bar that is still waiting leaves the queue without disturbing the one on screen or its
        // timer.
        std::erase_if(_queue, [bar](const QPointer<SnackBar> &queued) { return queued == bar; });
    }
    // Deletion waits for the event loop, so the bar is still valid for the listeners and for the
    // button click that may have led here.
    bar->deleteLater();
    Q_EMIT bar->closed(reason);
    // A listener may have called show() during the signal and so already filled the empty place; a
    // second showNext() would then push that bar aside.
    if (wasCurrent && !_current) showNext();
}

// Bars deleted elsewhere leave null pointers in the queue, which are dropped first. With nothing
// left the host hides, so it does not cover the window.
void SnackBarHost::showNext() {
    while (!_queue.empty() && !_queue.front()) _queue.pop_front();
    if (_queue.empty()) {
        hide();
        return;
    }
    SnackBar *bar = _queue.front();
    _queue.pop_front();
    _current = bar;
    layout()->addWidget(bar);
    if (bar->_action) {
        connect(bar->_action, &QPushButton::clicked, bar, [this, bar] {
            // Copied out so that the callback does not depend on the bar. It runs after close(),
            // so closed listeners hear first and the next queued bar is already up; a bar the
            // callback shows waits behind it.
            auto onAction = bar->_request.onAction;
            close(bar, SnackBarClosedReason::Action);
            if (onAction) onAction();
        });
    }
    if (bar->_close) {
        bar->_close->setToolTip(kitText(this, QStringLiteral("Dismiss"), QStringLiteral("إغلاق")));
        bar->_close->setAccessibleName(bar->_close->toolTip());
        connect(bar->_close, &QToolButton::clicked, bar, [this, bar] { close(bar, SnackBarClosedReason::Dismiss); });
    }
    bar->show();
    // A negative display time counts as zero and ends the bar on the next pass of the event loop.
    if (!bar->_request.staysUntilDismissed) _timer->start(int(std::max<qint64>(0, bar->_request.displayTime.count())));
    // Needs _current set and the bar in the layout; done before the host is shown, so it appears
    // at its final place.
    place();
    // Qualified because show(SnackBarRequest) hides the base class's show().
    QWidget::show();
    raise();
}

void SnackBarHost::place() {
    QWidget *window = parentWidget();
    if (!window || !_current) return;
    const int available = std::max(0, window->width() - 2 * kMargin);
    const int maxWidth = std::min(kMaxWidth, available);
    // As wide as the text on one line needs, within the limits; a wrapped label's own hint is
    // narrower than that.
    const int natural = _current->sizeHint().width() - _current->_label->sizeHint().width() +
                        _current->_label->fontMetrics().horizontalAdvance(_current->_request.text) + 4;
    // The lower limit shrinks with the window, as a clamp needs its bounds in order: a window 300
    // wide leaves 268, so both limits are 268. In a window 1000 wide the limits are 288 and 640.
    const int width = std::clamp(natural, std::min(kMinWidth, maxWidth), maxWidth);
    // A wrapped text grows taller as the bar gets narrower, so the height is asked for after the
    // width is fixed.
    int height = _current->hasHeightForWidth() ? _current->heightForWidth(width) : _current->sizeHint().height();
    if (height <= 0) height = _current->sizeHint().height();
    // Centred, with the margin below: a bar of 400 by 50 in a window of 1000 by 700 goes to (300,
    // 634).
    setGeometry((window->width() - width) / 2, window->height() - kMargin - height, width, height);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == parentWidget() && event->type() == QEvent::LayoutDirectionChange && _current && _current->_close)
        _current->_close->setToolTip(kitText(this, QStringLiteral("Dismiss"), QStringLiteral("إغلاق")));
    // The window's events are only observed; the window still handles them itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace platform
