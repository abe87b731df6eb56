/*
 * Offers group members while an "@" word is typed and writes the chosen username into the field.
 * Text, caret and selection signals run refresh(), which saves the field's text and caret, filters
 * the members and hands the result to the model; an empty result hides the list. choose() edits
 * the saved text and caret rather than reading the field again, so the edit fits the rows on
 * screen. The free functions do the string work without widgets.
 */
#include "zentaro/features/mention_suggestions.h"

#include "platform/widgets/limited_text_edit.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextCursor>

namespace zentaro {

namespace {

// \z, not $: $ also matches before a final line feed. Unicode properties make \s every blank.
const QRegularExpression &mentionPattern() {
    // Group 2 is the word without its "@", and it may be empty: "hi @Al" gives "Al", "hi @" gives
    // an empty word, and "a@b" has no match, since neither the start nor white space comes before
    // the "@".
    static const QRegularExpression pattern(QStringLiteral(R"((^|\s)@([^\s@]*)\z)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Keeps the typed case: completeMention() counts back by the word's length, which lower-casing can
// change for some letters.
std::optional<QString> typedWord(const QString &beforeCaret) {
    const QRegularExpressionMatch match = mentionPattern().match(beforeCaret);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(2);
}

} // namespace

std::optional<QString> mentionQuery(const QString &beforeCaret) {
    const std::optional<QString> word = typedWord(beforeCaret);
    if (!word) return std::nullopt;
    return word->toLower();
}

QList<QJsonObject> mentionCandidates(const QList<QJsonObject> &members, const QString &myId, const QString &query) {
    QList<QJsonObject> out;
    for (const QJsonObject &m : members) {
        if (json::text(m, "id") == myId) continue;
        if (json::text(m, "state") != u"accepted") continue;
        if (json::isNumber(m, "deleted", 1)) continue;
        if (!json::hasText(m, "username")) continue;
        const QString haystack = (json::text(m, "name") + u' ' + json::text(m, "username")).toLower();
        // query must already be lower case, as mentionQuery() returns it. An empty query is
        // contained in every string, so a lone "@" offers each member that passed the tests above.
        if (haystack.contains(query)) out.append(m);
    }
    return out;
}

std::optional<MentionEdit> completeMention(const QString &text, int caret, const QString &username) {
    if (caret < 0 || caret > text.size()) return std::nullopt;
    const std::optional<QString> word = typedWord(text.left(caret));
    if (!word) return std::nullopt;
    // The position of the "@": for "hi @Al" with caret 6 the word has 2 characters, so at is 3.
    // With the username "alice" the text becomes "hi @alice " and the caret 3 + 7 = 10.
    const int at = caret - 1 - int(word->size());
    const QString inserted = u'@' + username + u' ';
    return MentionEdit{text.left(at) + inserted + text.mid(caret), at + int(inserted.size())};
}

int MentionModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_members.size()); }

QVariant MentionModel::data(const QModelIndex &index, int role) const {
    // After this check the row lies within _members, as at() requires.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QJsonObject &m = _members.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return json::text(m, "name");
    case UsernameRole: return json::text(m, "username");
    case IdRole: return json::text(m, "id");
    case Qt::AccessibleTextRole: return json::text(m, "name") + QStringLiteral(" @") + json::text(m, "username");
    default: return {};
    }
}

void MentionModel::setMembers(const QList<QJsonObject> &members) {
    // refresh() runs on each caret move; without this return an unchanged list would be reset and
    // lose its scroll position and selection.
    if (members == _members) return;
    beginResetModel();
    _members = members;
    endResetModel();
}

void MentionDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Theme &theme = AppTheme::of(qobject_cast<const QWidget *>(option.widget));
    const ColorScheme &c = theme.scheme;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        painter->fillRect(option.rect, c.surfaceContainerHigh);
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect r = option.rect.adjusted(16, 4, -16, -4);
    const QRect icon = rtl ? QRect(r.right() - 20, r.center().y() - 10, 20, 20) : QRect(r.left(), r.center().y() - 10, 20, 20);
    QFont iconFont = AppTheme::font(theme, TextRole::TitleMedium);
    painter->setFont(iconFont);
    painter->setPen(c.primary);
    painter->drawText(icon, Qt::AlignCenter, QStringLiteral("@"));
    // The 20-pixel icon and a gap of 12 make the 32 taken from the start side.
    const QRect text = rtl ? r.adjusted(0, 0, -32, 0) : r.adjusted(32, 0, 0, 0);
    const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const QFont nameFont = AppTheme::font(theme, TextRole::BodyMedium);
    const QFont userFont = AppTheme::font(theme, TextRole::BodySmall);
    // A 48-pixel row leaves 40 after the margins: 20 for the name and 20 for the username. Aligned
    // to the bottom and the top, the two lines meet in the middle.
    const int half = text.height() / 2;
    painter->setFont(nameFont);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(text.left(), text.top(), text.width(), half), side | Qt::AlignBottom,
                      QFontMetrics(nameFont).elidedText(index.data(MentionModel::NameRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(userFont);
    painter->setPen(c.onSurfaceVariant);
    painter->drawText(QRect(text.left(), text.top() + half, text.width(), text.height() - half), side | Qt::AlignTop,
                      QFontMetrics(userFont).elidedText(u'@' + index.data(MentionModel::UsernameRole).toString(),
                                                        Qt::ElideRight, text.width()));
    painter->restore();
}

QSize MentionDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width(), kRowHeight};
}

MentionSuggestions::MentionSuggestions(platform::LimitedTextEdit *field, QList<QJsonObject> members, QString myId,
                                       QWidget *parent)
    : QListView(parent), _field(field), _members(std::move(members)), _myId(std::move(myId)) {
    setObjectName(QStringLiteral("mention-suggestions"));
    setModel(&_model);
    setItemDelegate(new MentionDelegate(this));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // A click on a row must not take the keyboard focus from the field.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    QPalette p = palette();
    const ColorScheme &c = AppTheme::colors(this);
    p.setColor(QPalette::Base, c.surfaceContainerLow.isValid() ? c.surfaceContainerLow : c.surface);
    setPalette(p);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });
    if (_field) {
        connect(_field, &QPlainTextEdit::textChanged, this, &MentionSuggestions::refresh);
        connect(_field, &QPlainTextEdit::cursorPositionChanged, this, &MentionSuggestions::refresh);
        connect(_field, &QPlainTextEdit::selectionChanged, this, &MentionSuggestions::refresh);
    }
    refresh();
}

void MentionSuggestions::setMembers(QList<QJsonObject> members) {
    if (members == _members) return;
    _members = std::move(members);
    refresh();
}

void MentionSuggestions::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    refresh();
}

void MentionSuggestions::refresh() {
    QList<QJsonObject> shown;
    if (_field && _active) {
        const QTextCursor cursor = _field->textCursor();
        _builtText = _field->toPlainText();
        _builtCaret = cursor.position();
        if (!cursor.hasSelection()) {
            if (const std::optional<QString> query = mentionQuery(_builtText.left(_builtCaret)))
                shown = mentionCandidates(_members, _myId, *query);
        }
    }
    // The model is set before the visibility and the geometry, since sizeHint() counts its rows.
    _model.setMembers(shown);
    setVisible(!shown.isEmpty());
    updateGeometry();
}

void MentionSuggestions::choose(int row) {
    if (!_field || row < 0 || row >= _model.rowCount()) return;
    const QString username = json::text(_model.members().at(row), "username");
    const std::optional<MentionEdit> edit = completeMention(_builtText, _builtCaret, username);
    if (!edit) return;
    // setPlainText() emits textChanged, which runs refresh() and replaces both the rows and
    // _builtText; the username and the edit were therefore copied out first. It also puts the
    // caret at the start, so the caret is set again below.
    _field->setPlainText(edit->text);
    QTextCursor cursor = _field->textCursor();
    cursor.setPosition(edit->caret);
    _field->setTextCursor(cursor);
    _field->setFocus(Qt::OtherFocusReason);
}

QSize MentionSuggestions::sizeHint() const {
    const int rows = _model.rowCount();
    // With no frame, two rows ask for 96 pixels; four would need 192 and get 144, the height of
    // three rows, and the rest is reached by scrolling.
    return {QListView::sizeHint().width(), std::min(kMaxHeight, rows * MentionDelegate::kRowHeight + 2 * frameWidth())};
}

} // namespace zentaro
