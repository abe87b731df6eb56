/*
 * Lets the user tick people for a group and hands the ticked ids back when the page closes. The
 * set in _selected is what counts: a click in the directory goes to toggle, which changes the set,
 * pushes it back to the directory and renews the number on the button. Search text goes straight
 * from the line edit to the directory. Only useSelection closes the page with a value; the back
 * button and the back key go through leave, which closes it without one, and answer tells the
 * caller which of the two happened.
 */
#include "zentaro/features/group_member_picker.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/company_directory_view.h"
#include "zentaro/features/group_page_parts.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro {

GroupMemberPicker::GroupMemberPicker(QList<QJsonObject> audience, QJsonArray departments, QSet<QString> initial,
                                     bool arabic, QWidget *parent)
    : QWidget(parent), _arabic(arabic), _selected(std::move(initial)) {
    setObjectName(QStringLiteral("group-member-picker"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    const ColorScheme &colors = AppTheme::colors(this);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    QPushButton *back = groupPages::addAppBar(this, page, QStringLiteral("member-picker"),
                                              t(arabic, QStringLiteral("Choose group members"), QStringLiteral("اختيار أعضاء القروب")),
                                              arabic);
    connect(back, &QPushButton::clicked, this, &GroupMemberPicker::leave);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 4, 16, 16);
    body->setSpacing(10);
    page->addLayout(body, 1);

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("member-picker-search"));
    _search->setPlaceholderText(t(arabic, QStringLiteral("Search people or departments"), QStringLiteral("ابحث عن موظف أو قسم")));
    _search->setAccessibleName(_search->placeholderText());
    _search->setClearButtonEnabled(true);
    _search->addAction(glyphIcon(Glyph::Search, colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    body->addWidget(_search);

    CompanyDirectoryOptions options;
    options.arabic = arabic;
    // The directory starts with the same ticks as _selected; after this it learns of changes only
    // through setSelected in toggle.
    options.selected = _selected;
    options.hideEmpty = true;
    // Runs inside the directory's own click handling; the directory outlives the call.
    options.onSelect = [this](const QJsonObject &person) { toggle(json::text(person, "id")); };
    _directory = new CompanyDirectory(std::move(options), this);
    _directory->setData(audience, departments);
    body->addWidget(_directory, 1);
    connect(_search, &QLineEdit::textChanged, _directory, &CompanyDirectory::setQuery);

    _use = new groupPages::IconTextButton(this);
    _use->setObjectName(QStringLiteral("member-picker-use"));
    AppTheme::setButtonKind(_use, ButtonKind::Filled);
    _use->setIcon(glyphIcon(Glyph::Check, colors.onPrimary));
    _use->setMinimumHeight(44);
    connect(_use, &QPushButton::clicked, this, &GroupMemberPicker::useSelection);
    body->addWidget(_use);
    // Must come after _use is created, because refresh writes its text. It shows the size of the
    // initial set, so three ids give "Use selection (3)".
    refresh();
}

void GroupMemberPicker::toggle(const QString &id) {
    // An empty id would be counted on the button and handed back as a member.
    if (id.isEmpty()) return;
    // QSet::remove returns true when the id was there, so one call both tests and removes: with
    // {a, b}, toggling b leaves {a}, and toggling b again restores {a, b}.
    if (!_selected.remove(id)) _selected.insert(id);
    _directory->setSelected(_selected);
    refresh();
}

void GroupMemberPicker::useSelection() {
    // The variant must hold exactly a QSet<QString>, since answer compares the type. Without a
    // navigator above the page the press does nothing.
    if (platform::Navigator *navigator = platform::Navigator::of(this))
        navigator->close(this, QVariant::fromValue(_selected));
}

std::optional<QSet<QString>> GroupMemberPicker::answer(const platform::PageResult &result) {
    // Compares the type before reading, because value() on another type would give an empty set.
    // An empty set of the right type is a real answer, "nobody chosen", and differs from nullopt,
    // which means the page was left.
    if (!result || result->metaType() != QMetaType::fromType<QSet<QString>>()) return std::nullopt;
    return result->value<QSet<QString>>();
}

void GroupMemberPicker::refresh() {
    const QString n = QString::number(_selected.size());
    _use->setText(t(_arabic, QStringLiteral("Use selection (") + n + u')', QStringLiteral("اعتماد الاختيار (") + n + u')'));
}

void GroupMemberPicker::leave() {
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void GroupMemberPicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _search->setFocus();
}

void GroupMemberPicker::keyPressEvent(QKeyEvent *event) {
    // Inside a department the directory takes the back key first (up one level).
    if (groupPages::isBackKey(event->key(), event->modifiers())) {
        leave();
        // Accepted so that the key does not travel on to the parent widget and act there a second
        // time.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zentaro
