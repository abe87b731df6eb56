/*
 * Shows the chat list page and the administrator's notice page as views of the workspace's state.
 * Clicks become calls on the workspace, often detached coroutines; it answers with stateChanged,
 * and refreshView redraws from its getters. The widgets therefore decide nothing themselves, and a
 * control that moved on its own is set back to the state. ChatsPage remembers what its list and
 * directory were last filled from, so that a redraw for another reason does not refill them. The
 * workspace is held through QPointer, as it may be gone when a callback runs.
 */
#include "zentaro/features/workspace_chats.h"

#include "platform/detached.h"
#include "platform/widgets/refresh_control.h"
#include "platform/widgets/segmented_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/company_directory_view.h"
#include "zentaro/features/department_chats_view.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/presence_button.h"
#include "zentaro/features/workspace.h"
#include "zentaro/features/workspace_lists.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// The button has an icon and no text, so the caller must name it through setTip once the language
// is known.
QToolButton *iconButton(const QString &key, Glyph glyph, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setIcon(glyphIcon(glyph, AppTheme::colors(parent).onSurfaceVariant, 22));
    button->setIconSize(QSize(22, 22));
    return button;
}

// The tip doubles as the accessible name, because a screen reader finds no text on an icon button.
void setTip(QWidget *widget, const QString &text) {
    widget->setToolTip(text);
    widget->setAccessibleName(text);
}

// Plain text keeps markup in a service's error or a name from being rendered. Wrapping is on by
// default; single-line users turn it off afterwards.
QLabel *plainLabel(const QString &key, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A page's header bar.
QFrame *appBar(QWidget *parent, QHBoxLayout *&layout) {
    // The layout comes back through the reference for the caller to fill; the bar owns it.
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("app-bar"));
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(2);
    return bar;
}

// Centres column, at most maxWidth wide, in a widget of its own.
QWidget *centred(QWidget *column, int maxWidth, QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    column->setParent(holder);
    column->setMaximumWidth(maxWidth);
    // No alignment flag is given, since one would shrink the column to its size hint. Without it
    // the column grows to its maximum and the rest is split: a holder 1050 wide around an 850
    // column leaves 100 on each side.
    row->addWidget(column, 1);
    return holder;
}

// The archived view is tested first, so archived groups are titled "Archived" and not "Groups".
QString sectionTitle(const Workspace &w) {
    if (w.archived()) return w.t(QStringLiteral("Archived"), QStringLiteral("المؤرشفة"));
    if (w.chatKind() == QStringLiteral("group")) return w.t(QStringLiteral("Groups"), QStringLiteral("المجموعات"));
    return w.t(QStringLiteral("Chats"), QStringLiteral("المحادثات"));
}

} // namespace

// The first matching reason wins: a search without hits in an empty archived view says "No
// matching people", not that the archive is empty. Only the last case, the plain private list,
// sets the flag that offers the button for finding a colleague.
ChatEmptyMessage chatEmptyMessage(const QString &search, bool archived, const QString &chatKind, bool arabic) {
    auto t = [arabic](const char *en, const QString &ar) { return arabic ? ar : QString::fromUtf8(en); };
    if (!search.isEmpty()) return {t("No matching people", QStringLiteral("لا يوجد موظف مطابق")), false};
    if (archived) return {t("No archived conversations", QStringLiteral("لا توجد محادثات مؤرشفة")), false};
    if (chatKind == QStringLiteral("group")) return {t("Your groups appear here", QStringLiteral("تظهر مجموعاتك هنا")), false};
    return {t("Your conversations start here", QStringLiteral("محادثاتك تبدأ من هنا")), true};
}

// Direct and group conversations are counted alike and the search is ignored, so the number can be
// larger than the rows the archived view shows.
int archivedCount(const QList<QJsonObject> &conversations) {
    int n = 0;
    for (const QJsonObject &c : conversations) n += json::isTrue(c, "archived") ? 1 : 0;
    return n;
}

// Shared by both pages. Whether it is visible and what its tip says is left to each page's
// refreshView.
QToolButton *dashboardButton(Workspace &workspace, QWidget *parent) {
    QToolButton *button = iconButton(QStringLiteral("header-dashboard"), Glyph::Dashboard, parent);
    QPointer<Workspace> w(&workspace);
    QObject::connect(button, &QToolButton::clicked, button, [w] {
        if (w) auto open = platform::detached(w->openDashboard());
    });
    return button;
}

// ---------------------------------------------------------------------------------------------

ChatsPage::ChatsPage(Workspace &workspace, QWidget *parent) : QWidget(parent), _workspace(&workspace) {
    // The constructor builds the widgets once and leaves most texts and visibilities to
    // refreshView, so a change of language needs no rebuilding.
    setObjectName(QStringLiteral("chats-page"));
    // Captured by value in the callbacks below; once the workspace is destroyed it reads as null
    // and a click does nothing.
    QPointer<Workspace> w(&workspace);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: the title (or the wordmark to the account), then the actions in their order.
    QHBoxLayout *barLayout = nullptr;
    QFrame *bar = appBar(this, barLayout);
    _barTitle = new QLabel(bar);
    _barTitle->setObjectName(QStringLiteral("chats-bar-title"));
    _barTitle->setTextFormat(Qt::PlainText);
    _barTitle->setProperty("role", QStringLiteral("titleLarge"));
    _account = new QPushButton(bar);
    _account->setObjectName(QStringLiteral("header-account"));
    _account->setFlat(true);
    _account->setCursor(Qt::PointingHandCursor);
    _account->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; padding: 2px 6px; }"));
    auto *wordmark = new BrandWordmark(26, _account);
    // Without this the wordmark could take the press meant for the button under it.
    wordmark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *accountLayout = new QHBoxLayout(_account);
    accountLayout->setContentsMargins(6, 2, 6, 2);
    accountLayout->addWidget(wordmark);
    // A push button computes its size from its own text and icon and ignores a layout inside it,
    // so the size is set by hand. The extra 12 and 4 are the layout's margins: 6 on each side, 2
    // above and below.
    _account->setMinimumSize(wordmark->sizeHint() + QSize(12, 4));
    connect(_account, &QPushButton::clicked, this, [w] {
        if (w) w->openAccount();
    });
    barLayout->addWidget(_barTitle);
    barLayout->addWidget(_account);
    barLayout->addStretch(1);
    _dashboard = dashboardButton(workspace, bar);
    _saved = iconButton(QStringLiteral("header-saved-messages"), Glyph::Bookmark, bar);
    connect(_saved, &QToolButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openSavedMessages());
    });
    _presence = new PresenceButton(workspace.ownStatus(), workspace.arabic(), workspace.statusChanging(), workspace.breakEnd(),
                                   [w](QString status) {
                                       // The click only starts the change. changeStatus itself
                                       // drops a second one, and the button shows the running
                                       // change through setState at the next redraw.
                                       if (w) auto change = platform::detached(w->changeStatus(std::move(status)));
                                   },
                                   bar);
    _newGroup = iconButton(QStringLiteral("header-new-group"), Glyph::GroupAdd, bar);
    connect(_newGroup, &QToolButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openDashboardAction(true));
    });
    _notificationsOff = new QLabel(bar);
    _notificationsOff->setObjectName(QStringLiteral("header-notifications-off"));
    _notificationsOff->setPixmap(glyphIcon(Glyph::NotificationsOff, AppTheme::colors(this).onSurfaceVariant, 22).pixmap(22, 22));
    _notificationsOff->setContentsMargins(6, 0, 6, 0);
    // The focus is dropped first, then the task lasts as long as the reload, so whoever awaits it
    // learns when the data is in.
    _refresh = new platform::RefreshControl(this, [w]() -> QCoro::Task<void> {
        if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
        if (w) co_await w->load();
    }, this);
    _signOut = iconButton(QStringLiteral("header-sign-out"), Glyph::Logout, bar);
    connect(_signOut, &QToolButton::clicked, this, [w] {
        if (w) w->logout();
    });
    // The order in this list is the order on screen. Hidden actions keep their place in the
    // layout's sequence, so refreshView only toggles visibility. The casts give the list a single
    // element type.
    for (QWidget *action : {static_cast<QWidget *>(_dashboard), static_cast<QWidget *>(_saved), static_cast<QWidget *>(_presence),
                            static_cast<QWidget *>(_newGroup), static_cast<QWidget *>(_notificationsOff),
                            static_cast<QWidget *>(_refresh->button(bar)), static_cast<QWidget *>(_signOut)})
        barLayout->addWidget(action);
    outer->addWidget(bar);

    // Body: one column, at most 850 wide.
    auto *column = new QWidget;
    auto *body = new QVBoxLayout(column);
    body->setContentsMargins(16, 4, 16, 0);
    body->setSpacing(8);
    _heading = plainLabel(QStringLiteral("chats-heading"), column);
    _heading->setWordWrap(false);
    QFont headingFont = _heading->font();
    headingFont.setPointSizeF(26);
    headingFont.setBold(true);
    _heading->setFont(headingFont);
    body->addWidget(_heading);

    _tabs = new platform::SegmentedControl(column);
    _tabs->setObjectName(QStringLiteral("chat-section-tabs"));
    // The position carries meaning: index 0 is the private chats and index 1 the directory, which
    // the handler below and refreshView both rely on. The labels are empty until refreshView sets
    // them in the current language.
    _tabs->addSegment(QString(), false, QStringLiteral("chat-tab-private"));
    _tabs->addSegment(QString(), true, QStringLiteral("chat-tab-directory"));
    // Index 1 with an existing segment asks for the directory; anything else asks for the private
    // chats.
    connect(_tabs, &platform::SegmentedControl::selectionChanged, this, [this, w](int index) {
        if (!w) return;
        // The control moved on already; the state decides what is shown.
        w->selectChatSection(_tabs->segment(index) && index == 1);
    });
    body->addWidget(_tabs);

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(4);
    // The search field is the workspace's, not made here. Giving it this parent moves it into the
    // page, whose destruction then deletes it too.
    _search = workspace.searchField();
    _search->setParent(column);
    // Changing the parent hides a widget in Qt, so it has to be shown again explicitly.
    _search->show();
    _search->setClearButtonEnabled(true);
    _search->addAction(glyphIcon(Glyph::Search, AppTheme::colors(this).onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    _messages = new QPushButton(column);
    _messages->setObjectName(QStringLiteral("chat-search-messages"));
    _messages->setProperty("variant", QByteArray("text"));
    connect(_messages, &QPushButton::clicked, this, [w] {
        if (w) auto open = platform::detached(w->openTool(QStringLiteral("search")));
    });
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_messages);
    body->addLayout(searchRow);

    _error = plainLabel(QStringLiteral("chats-error"), column);
    _error->setProperty("tone", QStringLiteral("error"));
    _reconnecting = plainLabel(QStringLiteral("chats-reconnecting"), column);
    _reconnecting->setProperty("tone", QStringLiteral("muted"));
    body->addWidget(_error);
    body->addWidget(_reconnecting);

    _archivedRow = new QPushButton(column);
    _archivedRow->setObjectName(QStringLiteral("chat-archived-row"));
    _archivedRow->setFlat(true);
    _archivedRow->setFixedHeight(40);
    // The focused row shows its outline only: the style's inner dotted frame would cross the count.
    _archivedRow->setStyleSheet(QStringLiteral("outline: none;"));
    // The row is one button with labels laid out inside it, which lets the count sit at the far
    // end.
    auto *rowLayout = new QHBoxLayout(_archivedRow);
    rowLayout->setContentsMargins(8, 0, 12, 0);
    rowLayout->setSpacing(12);
    _archivedIcon = new QLabel(_archivedRow);
    _archivedText = plainLabel(QStringLiteral("chat-archived-text"), _archivedRow);
    _archivedText->setWordWrap(false);
    _archivedCount = plainLabel(QStringLiteral("chat-archived-count"), _archivedRow);
    _archivedCount->setWordWrap(false);
    _archivedCount->setProperty("tone", QStringLiteral("muted"));
    rowLayout->addWidget(_archivedIcon);
    rowLayout->addWidget(_archivedText, 1);
    rowLayout->addWidget(_archivedCount);
    // A press anywhere on the row must reach the button and not a label. This has to run after the
    // labels are made, since a child added later would not be covered.
    for (QWidget *child : _archivedRow->findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_archivedRow, &QPushButton::clicked, this, [w] {
        if (w) w->toggleArchivedView();
    });
    body->addWidget(_archivedRow);

    _progress = new QProgressBar(column);
    _progress->setObjectName(QStringLiteral("chats-progress"));
    // An equal minimum and maximum of 0 makes the bar a busy indicator, as a reload has no
    // measurable progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(4);
    body->addWidget(_progress);

    // The list area: the conversations, the directory or the empty message.
    _area = new QStackedWidget(column);
    _area->setObjectName(QStringLiteral("chats-area"));
    ChatCallbacks callbacks;
    // The entries are passed by value and moved on, so the started coroutine owns its record even
    // if the list is refilled meanwhile.
    callbacks.onOpen = [w](QJsonObject entry) {
        if (w) auto open = platform::detached(w->openConversation(std::move(entry)));
    };
    callbacks.onPin = [w](QJsonObject entry) {
        if (w) auto pin = platform::detached(w->pinConversation(std::move(entry)));
    };
    callbacks.onArchive = [w](QJsonObject entry) {
        if (w) auto archive = platform::detached(w->archiveConversation(std::move(entry)));
    };
    // Unlike the other callbacks this one returns its task, so the list can wait until the delete
    // has ended or was declined.
    callbacks.onDelete = [w](QJsonObject entry) -> QCoro::Task<void> {
        if (w) co_await w->deleteConversation(std::move(entry));
    };
    _list = new DepartmentChats(workspace.arabic(), false, callbacks, _area);
    _list->setObjectName(QStringLiteral("chat-list"));
    CompanyDirectoryOptions directory;
    directory.arabic = workspace.arabic();
    // A person from the directory takes the same way as a conversation entry: both end in
    // openConversation.
    directory.onSelect = [w](QJsonObject person) {
        if (w) auto open = platform::detached(w->openConversation(std::move(person)));
    };
    _directory = new CompanyDirectory(directory, _area);
    _directory->setObjectName(QStringLiteral("chat-directory"));
    // The empty page has stretches above and below, which keep the icon, text and button in the
    // middle of the area.
    _empty = new QWidget(_area);
    _empty->setObjectName(QStringLiteral("chat-empty"));
    auto *emptyLayout = new QVBoxLayout(_empty);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    auto *emptyIcon = new QLabel(_empty);
    emptyIcon->setPixmap(glyphIcon(Glyph::Chat, AppTheme::colors(this).onSurfaceVariant, 40).pixmap(40, 40));
    emptyIcon->setAlignment(Qt::AlignCenter);
    _emptyText = plainLabel(QStringLiteral("chat-empty-text"), _empty);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setProperty("tone", QStringLiteral("muted"));
    _findColleague = new QPushButton(_empty);
    _findColleague->setObjectName(QStringLiteral("find-colleague"));
    _findColleague->setProperty("variant", QByteArray("text"));
    connect(_findColleague, &QPushButton::clicked, this, [w] {
        if (w) w->findColleague();
    });
    emptyLayout->addStretch();
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addSpacing(16);
    emptyLayout->addWidget(_emptyText);
    emptyLayout->addWidget(_findColleague, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    // The first page added is the one a stacked widget shows, so the list is up until refreshView
    // chooses.
    _area->addWidget(_list);
    _area->addWidget(_directory);
    _area->addWidget(_empty);
    body->addWidget(_area, 1);

    outer->addWidget(centred(column, 850, this), 1);

    connect(&workspace, &Workspace::stateChanged, this, &ChatsPage::refreshView);
    // Moving into or out of the desktop frame changes no workspace field and so sends no
    // stateChanged; the header still has to switch between title and wordmark.
    DesktopFrameScope::follow(this, [this](bool) { refreshView(); });
    refreshView();
}

void ChatsPage::mousePressEvent(QMouseEvent *event) {
    // A tap outside the controls takes the keyboard focus away.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    QWidget::mousePressEvent(event);
}

// State changes that arrived while the page was hidden were skipped, so it catches up here. Qt
// already counts the widget as visible during this event, which lets refreshView past its first
// check.
void ChatsPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshView();
}

// Runs for every state change, typing included, so it must stay cheap and repeatable. The header
// and the fixed rows are set each time; the list and the directory are refilled only when their
// remembered inputs differ.
void ChatsPage::refreshView() {
    // A hidden page redraws when it is shown again.
    if (!_workspace || !isVisible()) return;
    Workspace &w = *_workspace;
    // Inside the desktop frame the bar shows the section's title; outside it the wordmark takes
    // that place and leads to the account.
    const bool framed = DesktopFrameScope::active(this);
    const bool inDirectory = w.directory();
    const QString title = sectionTitle(w);

    _barTitle->setText(title);
    _barTitle->setVisible(framed);
    _account->setVisible(!framed);
    setTip(_account, w.t(QStringLiteral("My account"), QStringLiteral("حسابي")));
    // The page can show under more than one dock index; the dashboard and the tabs appear on index
    // 0 only.
    _dashboard->setVisible(w.dockIndex() == 0 && w.hasDashboard());
    setTip(_dashboard, w.t(QStringLiteral("Dashboard"), QStringLiteral("لوحة التحكم")));
    setTip(_saved, w.t(QStringLiteral("Saved messages"), QStringLiteral("المحفوظات")));
    _presence->setArabic(w.arabic());
    _presence->setState(w.ownStatus(), w.statusChanging(), w.breakEnd());
    _newGroup->setVisible(w.groupScope() != QStringLiteral("none"));
    setTip(_newGroup, w.t(QStringLiteral("New discussion group"), QStringLiteral("قروب نقاش جديد")));
    _notificationsOff->setVisible(w.notificationsUnavailable());
    setTip(_notificationsOff, w.t(QStringLiteral("Allow notifications in system settings."), QStringLiteral("اسمح بالإشعارات من إعدادات النظام.")));
    _refresh->setText(w.t(QStringLiteral("Refresh"), QStringLiteral("تحديث")));
    setTip(_signOut, w.t(QStringLiteral("Sign out"), QStringLiteral("تسجيل الخروج")));
    // The arrow leaves towards the reading end.
    const QPixmap logout = glyphIcon(Glyph::Logout, AppTheme::colors(this).onSurfaceVariant, 22).pixmap(QSize(22, 22), devicePixelRatioF());
    // The first argument flips left and right, the second would flip top and bottom.
    _signOut->setIcon(w.arabic() ? QPixmap::fromImage(logout.toImage().mirrored(true, false)) : logout);

    _heading->setText(title);
    _tabs->setVisible(w.dockIndex() == 0);
    _tabs->setSegmentLabel(0, w.t(QStringLiteral("Private"), QStringLiteral("خاص")));
    _tabs->setSegmentLabel(1, w.t(QStringLiteral("Company directory"), QStringLiteral("دليل الشركة")));
    // Puts the control back on what the state says, even if a click had moved it.
    _tabs->setSelectedIndex(inDirectory ? 1 : 0);
    // The selected tab is also described in words, so the choice does not depend on its looks
    // alone. The other tab gets an empty description, which removes the one left from the previous
    // selection.
    for (int i = 0; i < 2; ++i)
        if (QToolButton *tab = _tabs->segment(i)) tab->setAccessibleDescription(i == _tabs->selectedIndex() ? w.t(QStringLiteral("Selected"), QStringLiteral("محدد")) : QString());

    _search->setPlaceholderText(inDirectory ? w.t(QStringLiteral("Search name or department"), QStringLiteral("ابحث بالاسم أو القسم"))
                                            : w.t(QStringLiteral("Search conversations"), QStringLiteral("ابحث في المحادثات")));
    _messages->setText(w.t(QStringLiteral("Messages"), QStringLiteral("الرسائل")));
    _messages->setVisible(!inDirectory);

    // The label is emptied as well as hidden when there is no error, so no old message stays in
    // it.
    _error->setText(w.errorText().value_or(QString()));
    _error->setVisible(w.errorText().has_value());
    _reconnecting->setText(w.t(QStringLiteral("Reconnecting to live updates…"), QStringLiteral("جارٍ إعادة الاتصال بالتحديثات…")));
    _reconnecting->setVisible(w.reconnecting());

    _archivedRow->setVisible(!inDirectory);
    const QColor iconColor = AppTheme::colors(this).onSurfaceVariant;
    // The row works both ways: it shows the icon and text of where the click leads, not of the
    // current view.
    _archivedIcon->setPixmap(glyphIcon(w.archived() ? Glyph::Chat : Glyph::Archive, iconColor, 20).pixmap(20, 20));
    _archivedText->setText(w.archived() ? w.t(QStringLiteral("Back to chats"), QStringLiteral("العودة للمحادثات"))
                                        : w.t(QStringLiteral("Archived"), QStringLiteral("المؤرشفة")));
    _archivedCount->setText(QString::number(archivedCount(w.conversations())));
    _progress->setVisible(w.loading());

    _list->setArabic(w.arabic());
    _directory->setArabic(w.arabic());
    // The directory is shown only once loading is over; until then the code below shows an emptied
    // list under the progress bar.
    if (inDirectory && !w.loading()) {
        _entries.clear();
        // Forgetting the list's inputs makes the way back to the chats rebuild the entries that
        // were just cleared.
        _listInputs.reset();
        // The address of the shared list data is compared and not its contents, so a redraw for
        // another reason does not refill the directory.
        if (_directoryData != w.employees().constData()) {
            _directory->setData(w.employees(), w.departments());
            _directoryData = w.employees().constData();
        }
        // The query is set outside the check above, because typing changes the filter but not the
        // employees.
        _directory->setQuery(w.searchText());
        _area->setCurrentWidget(_directory);
        return;
    }
    // Leaving the directory forgets what it was filled from, so the next visit fills it again.
    _directoryData = nullptr;
    // A snapshot of what the rows depend on: the two large lists by the address of their data, the
    // drafts and the filters by value. With the drafts already gone an empty list stands in for
    // them.
    ListInputs inputs{w.conversations().constData(), w.employees().constData(),
                      w.drafts() ? w.drafts()->items() : QList<QJsonObject>(), w.chatKind(), w.archived(), w.searchText(), w.arabic()};
    // The directory is chosen but still loading: the rows are emptied so that no conversations
    // stand under the directory tab.
    if (inDirectory) {
        _entries.clear();
        _list->setEntries(_entries);
        _listInputs.reset();
    } else if (_listInputs != inputs) {
        ChatListInput input;
        input.conversations = w.conversations();
        input.drafts = inputs.drafts;
        input.employees = w.employees();
        input.chatKind = w.chatKind();
        input.archived = w.archived();
        input.search = w.searchText();
        // Conversations, drafts and employees are merged and filtered into the rows here; _entries
        // is kept because the empty check below and later redraws that skip the rebuild still read
        // it.
        _entries = chatDisplayList(input);
        _list->setEntries(_entries);
        // Must come last: the move empties inputs, and its drafts were still needed for the input
        // above.
        _listInputs = std::move(inputs);
    }
    // An empty list counts as really empty only when nothing is loading and no error is set.
    // Otherwise the page would claim there are no conversations while that is not yet known.
    const bool empty = !inDirectory && _entries.isEmpty() && !w.loading() && !w.errorText();
    if (!empty) {
        _area->setCurrentWidget(_list);
        return;
    }
    const ChatEmptyMessage message = chatEmptyMessage(w.searchText(), w.archived(), w.chatKind(), w.arabic());
    _emptyText->setText(message.text);
    _findColleague->setText(w.t(QStringLiteral("Find a colleague"), QStringLiteral("اختر زميلًا للمحادثة")));
    // The button needs both the plain private list and dock index 0, where the tabs to the
    // directory are.
    _findColleague->setVisible(message.findColleague && w.dockIndex() == 0);
    _area->setCurrentWidget(_empty);
}

// ---------------------------------------------------------------------------------------------

AdminNoticePage::AdminNoticePage(Workspace &workspace, QWidget *parent) : QWidget(parent), _workspace(&workspace) {
    setObjectName(QStringLiteral("admin-notice-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QHBoxLayout *barLayout = nullptr;
    QFrame *bar = appBar(this, barLayout);
    _title = plainLabel(QStringLiteral("admin-notice-title"), bar);
    _title->setWordWrap(false);
    _title->setProperty("role", QStringLiteral("titleLarge"));
    _dashboard = dashboardButton(workspace, bar);
    barLayout->addWidget(_title, 1);
    barLayout->addWidget(_dashboard);
    outer->addWidget(bar);
    _notice = plainLabel(QStringLiteral("admin-notice"), this);
    _notice->setAlignment(Qt::AlignCenter);
    _notice->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(_notice, 1);
    // The pull reloads, which loads nothing for an administrator.
    QPointer<Workspace> w(&workspace);
    // Awaiting the load keeps the refresh task open until the reload returns.
    _refresh = new platform::RefreshControl(this, [w]() -> QCoro::Task<void> {
        if (w) co_await w->load();
    }, this);
    connect(&workspace, &Workspace::stateChanged, this, &AdminNoticePage::refreshView);
    // This page has no visibility check, so the call fills it right away and later changes reach
    // it while hidden.
    refreshView();
}

// One page serves two dock entries: index 1 is titled "Groups" and any other "Chats".
void AdminNoticePage::refreshView() {
    if (!_workspace) return;
    const Workspace &w = *_workspace;
    _title->setText(w.dockIndex() == 1 ? w.t(QStringLiteral("Groups"), QStringLiteral("المجموعات"))
                                       : w.t(QStringLiteral("Chats"), QStringLiteral("المحادثات")));
    // The icon appears only at index 0, which is where the notice below tells the administrator to
    // look for it.
    _dashboard->setVisible(w.dockIndex() == 0);
    setTip(_dashboard, w.t(QStringLiteral("Dashboard"), QStringLiteral("لوحة التحكم")));
    _notice->setText(w.t(QStringLiteral("This account manages your company. Open the dashboard using the icon at the top of Chats."),
                         QStringLiteral("هذا الحساب لإدارة الشركة. افتح لوحة التحكم من الرمز أعلى صفحة المحادثات.")));
    _refresh->setText(w.t(QStringLiteral("Refresh"), QStringLiteral("تحديث")));
}

} // namespace zentaro
