#pragma once

// One message of a chat as a layout-and-paint object, not a widget: given a copy of the record,
// the screen's flags and a width it measures itself, paints itself and answers hit tests. The
// voice note is the one interactive piece; the list places a widget of its own over voiceNote().

#include "zentaro/core/theme.h"
#include "zentaro/features/message_text.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zentaro {

struct BubbleInput {
    QJsonObject message;            // a copy of the record
    bool mine = false;
    bool arabic = false;
    bool group = false;
    bool highlighted = false;
    // Which callbacks the screen hands over.
    bool onOptions = false;
    bool onPreview = false;
    bool onReply = false;
    bool onReact = false;
    // The label of the announcement action the direct chat puts into an announcement post.
    std::optional<QString> announcementAction;
    std::optional<QString> voicePath;
};

class MessageBubble {
public:
    static constexpr int kEdge = 12;             // from the list's side to the bubble
    static constexpr int kVoiceNoteWidth = 270;
    // The voice note's tallest state: its failure line under the two rows, in Arabic.
    static constexpr int kVoiceNoteHeight = 96;

    enum class Part { None, Bubble, FileCard, Reaction, AnnouncementAction, VoiceNote, ReadMark };
    struct Hit {
        Part part = Part::None;
        int reaction = -1;    // the index of the chip hit
    };

    // Where everything of one message lies, relative to the row's top-left corner.
    struct Layout {
        int rowWidth = 0;
        QSize size;            // the whole row: bubble and reactions
        QRect bubble;
        int maxWidth = 0;
        bool fileCard = false;
        bool deleted = false;
        QColor fill, textColor;
        std::optional<QColor> border;
        // Each present only when shown.
        std::optional<QRect> sender, mention, forwarded, quote, deletedMark, action, voiceNote, card, text, footer;
        QString senderText, quoteName, quoteBody, footerText;
        std::optional<QString> readMark;   // "Read" or "Sent" (its tooltip)
        QRect readMarkBox;
        std::shared_ptr<MessageText> messageText;
        struct Chip {
            QRect box;
            QString emoji, count;
            bool mine = false;
        };
        QList<Chip> chips;
        bool chipsEnabled = false;
        QColor chipFill, chipMineFill, chipText, accent;
        QFont labelFont, boldFont, italicFont, footerFont, chipFont, chipEmojiFont;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };

    MessageBubble(BubbleInput input, int rowWidth, const Theme &theme);

    const BubbleInput &input() const { return _input; }
    const Layout &layout() const { return *_layout; }
    QSize size() const { return _layout->size; }
    void paint(QPainter &painter, QPoint origin) const;
    Hit hitTest(QPoint point) const;
    // The tooltip at a point: the read mark's "Read" / "Sent", else empty.
    QString toolTipAt(QPoint point) const;

    // The bubble's fonts.
    static QFont textFont(const Theme &theme);   // 18 px
    // The footer's time: hour and minute as the language writes them.
    static QString timeText(const QDateTime &time, bool arabic);

    // Measures a layout, or takes it from the cache when the message id, the width, the flags
    // and the record's JSON text are what they were.
    static std::shared_ptr<const Layout> measure(const BubbleInput &input, int rowWidth, const Theme &theme);
    // How many layouts were measured (not taken from the cache) so far.
    static int measuredCount();
    static void clearCache();

private:
    static std::shared_ptr<Layout> build(const BubbleInput &input, int rowWidth, const Theme &theme);

    BubbleInput _input;
    std::shared_ptr<const Layout> _layout;
};

} // namespace zentaro

namespace zentaro {

// The voice notes of the rows on screen: one widget per download path, placed over its bubble's
// voice-note box. A path that is placed again keeps its widget (and its player); a path that
// was not placed in a pass loses it.
class BubbleVoiceNotes {
public:
    using Factory = std::function<QWidget *(const QString &path, const QColor &color, QWidget *parent)>;

    BubbleVoiceNotes(QWidget *viewport, Factory factory);
    ~BubbleVoiceNotes();

    // One pass over the visible rows: begin, place each voice note, end.
    void begin();
    void place(const QString &path, const QColor &color, const QRect &box);
    void end();

    QWidget *widgetFor(const QString &path) const;
    int count() const { return int(_notes.size()); }

private:
    QPointer<QWidget> _viewport;
    Factory _factory;
    QHash<QString, QPointer<QWidget>> _notes;
    QSet<QString> _placed;
};

} // namespace zentaro
