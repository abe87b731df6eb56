// What the library shows of a conversation's messages: links found in their texts, the three
// tabs, the search, and the list model of the shown tab.
#include "zentaro/features/conversation_library.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace zentaro {

namespace {

bool isCloser(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// Only meant for characters that isCloser() accepts; anything else would be answered with a curly
// bracket.
QChar openerOf(QChar closer) {
    if (closer == u')') return u'(';
    if (closer == u']') return u'[';
    return u'{';
}

// The caption when it is text, else the body, else "".
QString messageText(const QJsonObject &message) {
    if (const auto caption = json::optionalText(message, "caption")) return *caption;
    return json::text(message, "body");
}

// Lower-cased once here, so searchLibrary() only has to lower the query. A link's own address is
// part of its text, and the spaces keep the fields from running together.
QString searchTextOf(const QJsonObject &record) {
    const QJsonObject attachment = json::object(record, "attachment");
    return (json::text(attachment, "name") + u' ' + json::text(record, "url") + u' ' + messageText(record)).toLower();
}

} // namespace

QString trimLink(const QString &link) {
    static const QRegularExpression trailing(QStringLiteral("[.,!?\u060C\u061B\u3002]+$"));
    QString text = link;
    text.remove(trailing);
    while (!text.isEmpty()) {
        const QChar last = text.back();
        if (!isCloser(last)) break;
        // A closing bracket stays while it has a partner. In "a_(b))" there are two closers and
        // one opener, so one is cut; in "a_(b)" the counts are equal and the loop stops.
        if (text.count(openerOf(last)) >= text.count(last)) break;
        text.chop(1);
    }
    return text;
}

QStringList messageLinks(const QString &text) {
    // Takes everything up to white space, an angle bracket, a quote or a control character, so
    // punctuation after a link is caught too and left to trimLink(). The Unicode option lets \s
    // also match spaces such as the no-break space.
    static const QRegularExpression candidate(QStringLiteral("https?://[^\\s<>\"\\x{0}-\\x{1F}]+"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::UseUnicodePropertiesOption);
    QStringList links;
    for (auto it = candidate.globalMatch(text); it.hasNext();) {
        const QString link = trimLink(it.next().captured());
        const QUrl url(link, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) continue;
        // Compared after trimming, so a link written once with and once without a full stop counts
        // once. Letter case still matters.
        if (!links.contains(link)) links.append(link);
    }
    return links;
}

// For example, 1 and 1024 bytes both give "1 KB", and 1025 gives "2 KB".
QString kilobytesText(qint64 size) {
    const qint64 bytes = std::max<qint64>(size, 0);
    // Rounded up without overflow at the top of the range.
    return QString::number(bytes / 1024 + (bytes % 1024 ? 1 : 0)) + QStringLiteral(" KB");
}

QString LibraryItem::id() const { return json::text(record, "id"); }
QString LibraryItem::url() const { return json::text(record, "url"); }

// Any name other than "files" or "links" gives the media list. The reference points into this
// object and follows its changes.
const QList<LibraryItem> &LibraryTabs::of(const QString &tab) const {
    if (tab == u"files") return files;
    if (tab == u"links") return links;
    return media;
}

// A message can land in two tabs: a photo whose caption holds two different links gives one media
// item and two link items.
LibraryTabs libraryTabs(const QList<QJsonObject> &messages) {
    LibraryTabs tabs;
    for (const QJsonObject &message : messages) {
        const QJsonValue attachment = message.value(QLatin1StringView("attachment"));
        if (attachment.isObject()) {
            const QString mime = json::text(attachment.toObject(), "mime");
            LibraryItem item{message, searchTextOf(message)};
            // Case-sensitive, as the types are written: "Image/png" is a file.
            if (mime.startsWith(u"image/") || mime.startsWith(u"video/"))
                tabs.media.append(std::move(item));
            else
                tabs.files.append(std::move(item));
        }
        const QString text = messageText(message);
        // Most messages carry no link; the pattern runs only on those that might.
        if (!text.contains(u"://")) continue;
        for (const QString &link : messageLinks(text)) {
            // Each link gets its own copy of the message with "url" added, so the row still has
            // the message's id and the message itself is unchanged.
            QJsonObject record = message;
            record.insert(QStringLiteral("url"), link);
            tabs.links.append(LibraryItem{record, searchTextOf(record)});
        }
    }
    return tabs;
}

QList<LibraryItem> searchLibrary(const QList<LibraryItem> &items, const QString &query) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return items;
    QList<LibraryItem> found;
    for (const LibraryItem &item : items)
        if (item.searchText.contains(needle)) found.append(item);
    return found;
}

// Strict on purpose of shape: a single entry that is no object rejects the whole answer, even if
// the others are fine.
QList<QJsonObject> libraryMessages(const QJsonValue &answer) {
    const QJsonValue messages = answer.toObject().value(QLatin1StringView("messages"));
    if (!answer.isObject() || !messages.isArray()) throw TypeError(QStringLiteral("wrong_shape"));
    const QJsonArray list = messages.toArray();
    QList<QJsonObject> kept;
    kept.reserve(list.size());
    for (const QJsonValue &value : list) {
        if (!value.isObject()) throw TypeError(QStringLiteral("wrong_shape"));
        const QJsonObject message = value.toObject();
        const QJsonValue deleted = message.value(QLatin1StringView("deleted"));
        // Missing, null and false keep the message. Any other value counts as deleted, including 0
        // and an empty string.
        if (!deleted.isUndefined() && !deleted.isNull() && deleted != QJsonValue(false)) continue;
        kept.append(message);
    }
    // The answer's last entry comes first from here on, and libraryTabs() and searchLibrary() keep
    // that order.
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// ---- the model ----

QString LibraryItemsModel::keyOf(const LibraryItem &item) const {
    // A message gives one link row per link, so a link row is its message and its link.
    return _links ? item.id() + u'\n' + item.url() : item.id();
}

// Switching to or from links changes what keyOf() returns, so old and new rows can't be matched
// and the model is reset, with _links changed inside the reset. Media and files use the same kind
// of key, so a switch between them goes through replaceRows().
void LibraryItemsModel::setItems(QList<LibraryItem> items, bool links) {
    if (links != _links) {
        beginResetModel();
        _links = links;
        _items = std::move(items);
        endResetModel();
        return;
    }
    replaceRows(_items, std::move(items), [this](const LibraryItem &item) { return keyOf(item); });
}

// A list has no children, so a valid parent has no rows.
int LibraryItemsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_items.size()); }

QVariant LibraryItemsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _items.size()) return {};
    const LibraryItem &item = _items.at(index.row());
    const QJsonObject attachment = json::object(item.record, "attachment");
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _links ? item.url() : json::text(attachment, "name");
    case IdRole:
        return item.id();
    case UrlRole:
        return item.url();
    case NameRole:
        return json::text(attachment, "name");
    case MimeRole:
        return json::text(attachment, "mime");
    case SizeRole:
        return json::whole(attachment, "size");
    case BusyRole:
        // Looked up by message id alone, so rows of the same message are busy together.
        return busy(item.id());
    case LinkRole:
        return _links;
    default:
        return {};
    }
}

} // namespace zentaro
