#pragma once

// A stack of pages in one place of the screen. The first page (the root route) stays; pages
// pushed over it hand back a result when they close, through the awaitable that push returns.

#include "platform/widgets/page_result.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class QStackedLayout;

namespace platform {

class Navigator : public QWidget {
    Q_OBJECT

public:
    // root becomes the first route; it is never popped.
    explicit Navigator(QWidget *root, QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator around widget, or null.
    static Navigator *of(QWidget *widget);

    // Shows page (which the navigator takes over) on top and resumes with its result when it
    // closes: the value given to pop/close, or nothing when it was popped without one, went in
    // popToFirst, or the navigator went away.
    QCoro::Task<PageResult> push(QWidget *page);

    // Closes the top page with result; does nothing on the first route. Returns whether a
    // page closed.
    bool pop(PageResult result = std::nullopt);
    // Closes page (and, first, every page above it, with nothing) with result.
    bool close(QWidget *page, PageResult result = std::nullopt);
    // Returns to the first route: every pushed page closes with nothing, the top one first.
    void popToFirst();

    bool canPop() const { return !_pages.isEmpty(); }
    int depth() const { return int(_pages.size()) + 1; }
    QWidget *root() const { return _root; }
    QWidget *current() const;

Q_SIGNALS:
    void currentChanged(QWidget *page);

private:
    struct Page {
        QPointer<QWidget> widget;
        std::shared_ptr<ResultSlot> slot;
    };
    void closeTop(PageResult result);

    QStackedLayout *_stack = nullptr;
    QPointer<QWidget> _root;
    QList<Page> _pages;
};

} // namespace platform
