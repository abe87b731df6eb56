// The message bubble's layout (its parts, not its pixels), the message text's emoji sizing,
// day labels and the chat backdrop.

#include "zentaro/features/message_bubble.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/features/chat_day.h"
#include "zentaro/features/message_text.h"

#include <QDir>

#include <cmath>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <ctime>

using namespace zentaro;

namespace {

// Turns short JSON snippets into message records, wraps them in a BubbleInput and checks the
// Layout that MessageBubble computes for them. Pixels are read in the highlight test alone, and
// screenshots() writes images for a person to look at. Measured layouts go into a cache that
// outlives a single bubble, so the footer and cache tests empty it before they start. Tests that
// depend on local time hold a ZoneScope while they run. The rest covers the neighbours of the
// bubble: emoji sizing in MessageText, day labels and day changes, the backdrop's handling of
// focus, and the reuse of voice note widgets.
QJsonObject parse(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// 2026-03-02 14:30 in Riyadh (UTC+3).
constexpr double kCreated = 1772451000.0;

// Runs a block with the process's time zone set, and puts it back.
struct ZoneScope {
    // The old value is read in the initializer list, before the body overwrites the variable.
    // tzset then makes the C library take up the new zone.
    explicit ZoneScope(const char *zone) : before(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope() {
        // An unset variable reads as an empty array. Writing that back would leave TZ set but
        // empty, which the C library can take as UTC instead of the system's own zone.
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
    }
    QByteArray before;
};

// A received text message, with the keys of extra (JSON members) put over it.
QJsonObject message(const QString &extra = {}) {
    QJsonObject m{{"id", "m1"}, {"sender_id", "u2"}, {"sender_name", "Omar"}, {"body", "Hello there"}, {"created", kCreated}};
    // The snippet comes without its outer braces. One that does not parse gives an empty object,
    // so a typing error in a row shows up as the plain default message, not as a parse error.
    const QJsonObject over = parse(u'{' + extra + u'}');
    // insert replaces a key that is already there, so "sender_name":null leaves the key in place
    // with a JSON null; it does not remove it.
    for (auto it = over.begin(); it != over.end(); ++it) m.insert(it.key(), it.value());
    return m;
}

BubbleInput input(const QJsonObject &m, bool mine = false, bool group = false) {
    BubbleInput in;
    in.message = m;
    in.mine = mine;
    in.group = group;
    // Everything that can be tapped is switched on by default; a test of inert parts has to switch
    // it off itself.
    in.onOptions = in.onPreview = in.onReply = in.onReact = true;
    return in;
}

} // namespace

class TestMessageBubble : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }

    void parts_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("voicePath");
        // Which parts stand: s sender, m mention, f forwarded, q quote, d deleted mark, v voice note,
        // c card, t text, r read mark, x reaction chips.
        QTest::addColumn<QString>("parts");
        // In these rows the two columns go together: a file card is limited to 380, anything else
        // to 520. The row is 1000 wide, so these limits apply and not the row's own width.
        QTest::addColumn<bool>("fileCard");
        QTest::addColumn<int>("maxWidth");
        QTest::newRow("text message") << "" << false << false << false << "t" << false << 520;
        // Deletion takes away the mention, quote, text and reactions that the record still
        // carries; the sender, the forwarded mark and the deleted mark remain.
        QTest::newRow("deleted true keeps sender and forwarded mark")
            << R"("deleted":true,"forwarded":1,"mentioned_you":true,"reply":{"body":"q"},"reactions":[{"emoji":"👍","count":1}])"
            << true << true << false << "sfd" << false << 520;
        // The number 1 deletes just as true does, and the read mark of an own message goes too.
        // Compare "mentioned_you" and "read", where 1 does not count as true.
        QTest::newRow("deleted 1") << R"("deleted":1)" << true << false << false << "d" << false << 520;
        QTest::newRow("deleted false shows normally") << R"("deleted":false)" << true << false << false << "tr" << false << 520;
        QTest::newRow("audio with a voice path")
            << R"("attachment":{"message_id":"m1","name":"v.m4a","mime":"audio/mp4","size":10})" << false << false << true
            << "v" << false << 520;
        // Without a path to play, audio falls back to a card but keeps the ordinary 520 limit and
        // colours.
        QTest::newRow("audio without a voice path is a card, not a file card")
            << R"("attachment":{"message_id":"m1","name":"v.m4a","mime":"audio/mp4","size":10})" << false << false << false
            << "c" << false << 520;
        // The record still has the body "Hello there", but no text part stands: beside an
        // attachment the text comes from the caption, and an empty caption gives none.
        QTest::newRow("file with empty caption")
            << R"("caption":"","attachment":{"message_id":"m1","name":"a.pdf","mime":"application/pdf","size":10})" << false
            << false << false << "c" << true << 380;
        QTest::newRow("file with caption")
            << R"("caption":"look","attachment":{"message_id":"m1","name":"a.pdf","mime":"application/pdf","size":10})"
            << false << false << false << "ct" << true << 380;
        QTest::newRow("file without mime is a file card")
            << R"("attachment":{"message_id":"m1","name":"a","mime":null,"size":10})" << false << false << false << "c"
            << true << 380;
        // The card itself is gone, but the attachment in the record still decides the width and
        // the colours.
        QTest::newRow("deleted file keeps the file card's width")
            << R"("deleted":true,"attachment":{"message_id":"m1","name":"a.pdf","size":10})" << false << false << false << "d"
            << true << 380;
        QTest::newRow("own direct message has a read mark") << "" << true << false << false << "tr" << false << 520;
        // In a group the user's own message shows a sender name as well, and loses the read mark
        // it has in a direct chat.
        QTest::newRow("no read mark in groups") << "" << true << true << false << "st" << false << 520;
        QTest::newRow("group message without a sender name") << R"("sender_name":null)" << false << true << false << "t"
                                                             << false << 520;
        QTest::newRow("mention") << R"("mentioned_you":true)" << false << false << false << "mt" << false << 520;
        QTest::newRow("mention 1 is none") << R"("mentioned_you":1)" << false << false << false << "t" << false << 520;
        // A quote stands even when its sender has no name; quoteTexts checks the name shown
        // instead.
        QTest::newRow("quote") << R"("reply":{"sender_name":null,"body":"earlier"})" << false << false << false << "qt"
                               << false << 520;
        QTest::newRow("reactions null") << R"("reactions":null)" << false << false << false << "t" << false << 520;
        QTest::newRow("reactions empty") << R"("reactions":[])" << false << false << false << "t" << false << 520;
        QTest::newRow("reactions") << R"("reactions":[{"emoji":"👍","count":2,"mine":1}])" << false << false << false
                                   << "tx" << false << 520;
    }
    void parts() {
        QFETCH(QString, extra);
        QFETCH(bool, mine);
        QFETCH(bool, group);
        QFETCH(bool, voicePath);
        QFETCH(QString, parts);
        QFETCH(bool, fileCard);
        QFETCH(int, maxWidth);
        BubbleInput in = input(message(extra), mine, group);
        if (voicePath) in.voicePath = QStringLiteral("files/m1");
        const MessageBubble bubble(in, 1000, AppTheme::current());
        const MessageBubble::Layout &L = bubble.layout();
        // The letters are added in a fixed order and compared as one string, so the expected
        // strings above must keep the order s m f q d v c t r x.
        QString present;
        if (L.sender) present += u's';
        if (L.mention) present += u'm';
        if (L.forwarded) present += u'f';
        if (L.quote) present += u'q';
        if (L.deletedMark) present += u'd';
        if (L.voiceNote) present += u'v';
        if (L.card) present += u'c';
        if (L.text) present += u't';
        if (L.readMark) present += u'r';
        if (!L.chips.isEmpty()) present += u'x';
        QCOMPARE(present, parts);
        QCOMPARE(L.fileCard, fileCard);
        QCOMPARE(L.maxWidth, maxWidth);
        // The footer is the one part that each row has, deleted messages included.
        QVERIFY(L.footer.has_value());
        QVERIFY(L.bubble.width() <= maxWidth);
        const ColorScheme &c = AppTheme::current().scheme;
        // The file card's colours are checked ahead of mine: it has the surface fill and an
        // outline where other bubbles have a fill by sender and no border.
        if (fileCard) {
            QCOMPARE(L.fill, c.surface);
            QCOMPARE(L.border, std::optional<QColor>(c.outlineVariant));
        } else {
            QCOMPARE(L.fill, mine ? c.primary : c.surfaceContainer);
            QVERIFY(!L.border);
        }
        if (L.voiceNote) QCOMPARE(L.voiceNote->width(), MessageBubble::kVoiceNoteWidth);
    }

    void colours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("own light") << false << true << false;
        QTest::newRow("own dark") << true << true << false;
        QTest::newRow("other's dark") << true << false << false;
        QTest::newRow("highlighted") << false << false << true;
    }
    void colours() {
        QFETCH(bool, dark);
        QFETCH(bool, mine);
        QFETCH(bool, highlighted);
        // The theme is handed straight to the bubble, so the installed one stays as it is and
        // nothing has to be put back.
        const Theme theme = AppTheme::application(dark ? Brightness::Dark : Brightness::Light);
        BubbleInput in = input(message(), mine);
        in.highlighted = highlighted;
        const MessageBubble::Layout &L = MessageBubble(in, 800, theme).layout();
        const ColorScheme &c = theme.scheme;
        if (mine) {
            // In the dark theme an own bubble changes to the container colour, and its text to the
            // ordinary onSurface.
            QCOMPARE(L.fill, dark ? c.primaryContainer : c.primary);
            QCOMPARE(L.textColor, dark ? c.onSurface : c.onPrimary);
        } else {
            QCOMPARE(L.fill, c.surfaceContainer);
            QCOMPARE(L.textColor, c.onSurface);
        }
        // For these text messages a border exists exactly when the bubble is highlighted.
        QCOMPARE(L.border.has_value(), highlighted);
        if (highlighted) QCOMPARE(*L.border, c.primary);
    }

    void footer_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("readMark");
        QTest::newRow("no edited key") << "" << false << "2:30 PM" << "Sent";
        // A null counts as no edit, while the next row shows that any other value, even 0, marks
        // the message as edited.
        QTest::newRow("edited null") << R"("edited":null)" << false << "2:30 PM" << "Sent";
        QTest::newRow("edited any value") << R"("edited":0)" << false << "Edited · 2:30 PM" << "Sent";
        QTest::newRow("read true") << R"("read":true)" << false << "2:30 PM" << "Read";
        // Just the JSON value true means read; the number 1 leaves the mark at "Sent".
        QTest::newRow("read 1 is not read") << R"("read":1)" << false << "2:30 PM" << "Sent";
        // Arabic changes the digits as well as the words: 2:30 PM becomes ٢:٣٠ م.
        QTest::newRow("Arabic") << R"("edited":true,"read":true)" << true << "معدّلة · ٢:٣٠ م" << "مقروءة";
    }
    void footer() {
        QFETCH(QString, extra);
        QFETCH(bool, arabic);
        QFETCH(QString, footer);
        QFETCH(QString, readMark);
        ZoneScope zone("Asia/Riyadh");
        // A layout keeps its finished footer text. Emptying the cache after the zone is set has
        // the time formatted again in Riyadh time.
        MessageBubble::clearCache();
        // Sent as the user's own message, since a received one has no read mark to check.
        BubbleInput in = input(message(extra), true);
        in.arabic = arabic;
        const MessageBubble bubble(in, 800, AppTheme::current());
        QCOMPARE(bubble.layout().footerText, footer);
        // A missing mark becomes an empty string, which matches neither "Sent" nor "Read" and
        // fails the row.
        QCOMPARE(bubble.layout().readMark.value_or(QString()), readMark);
        QCOMPARE(bubble.toolTipAt(bubble.layout().readMarkBox.center()), readMark);
    }

    void quoteTexts() {
        // Both fallbacks at once: no sender name gives "Reply", and the deleted original hides its
        // body "gone" behind a fixed text.
        BubbleInput in = input(message(R"("reply":{"sender_name":null,"deleted":true,"body":"gone"})"));
        const MessageBubble::Layout &L = MessageBubble(in, 800, AppTheme::current()).layout();
        QCOMPARE(L.quoteName, QStringLiteral("Reply"));
        QCOMPARE(L.quoteBody, QStringLiteral("Message unavailable"));
    }

    // "↪" has a colour-emoji form; the forwarded mark is dimmed text, so its arrow must come
    // from a text font, never the colour-emoji one.
    void forwardedArrowIsAText() {
        BubbleInput in = input(message(R"("forwarded":1)"));
        const MessageBubble::Layout &L = MessageBubble(in, 800, AppTheme::current()).layout();
        QVERIFY(L.forwarded);
        // Laying the arrow out with the mark's font lets Qt's font fallback take part, which
        // looking at the font's own name would not show.
        QTextLayout arrow(QStringLiteral("↪"), L.markFont);
        arrow.beginLayout();
        arrow.createLine();
        arrow.endLayout();
        const QList<QGlyphRun> runs = arrow.glyphRuns();
        // Without any glyph run the loop below would check nothing and still pass.
        QVERIFY(!runs.isEmpty());
        // rawFont is the font that was really chosen for the glyphs, after any fallback.
        for (const QGlyphRun &run : runs) QVERIFY2(!run.rawFont().familyName().contains(u"Emoji"), qPrintable(run.rawFont().familyName()));
    }

    void placementIgnoresTheReadingDirection_data() {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("arabic");
        QTest::newRow("own, English") << true << false;
        QTest::newRow("own, Arabic") << true << true;
        QTest::newRow("other's, English") << false << false;
        QTest::newRow("other's, Arabic") << false << true;
    }
    void placementIgnoresTheReadingDirection() {
        QFETCH(bool, mine);
        QFETCH(bool, arabic);
        BubbleInput in = input(message(R"("reactions":[{"emoji":"👍","count":2}])"), mine);
        in.arabic = arabic;
        const MessageBubble::Layout &L = MessageBubble(in, 700, AppTheme::current()).layout();
        if (mine) {
            // QRect::right() is left + width - 1, hence the extra 1. The bubble and its first chip
            // both end kEdge before the row's right edge, in Arabic as in English.
            QCOMPARE(L.bubble.right(), 700 - MessageBubble::kEdge - 1);
            QCOMPARE(L.chips.first().box.right(), 700 - MessageBubble::kEdge - 1);
        } else {
            QCOMPARE(L.bubble.left(), MessageBubble::kEdge);
            QCOMPARE(L.chips.first().box.left(), MessageBubble::kEdge);
        }
    }

    void widthLimits() {
        // No break opportunity: the lines fill the whole width.
        const QString longText = QString(2000, u'x');
        QJsonObject m = message();
        m.insert("body", longText);
        // As wide as the limit allows, less what a glyph more would not fit.
        auto width = [&](int row) { return MessageBubble(input(m), row, AppTheme::current()).layout().bubble.width(); };
        // The lower bound leaves 15 px for the last glyph that did not fit, so the test does not
        // depend on the exact width of an "x".
        QVERIFY2(width(1000) <= 520 && width(1000) > 505, qPrintable(QString::number(width(1000))));
        // In a row of 400 the row sets the limit, 360, before the general 520 is reached.
        QVERIFY2(width(400) <= 360 && width(400) > 345, qPrintable(QString::number(width(400))));
        // The lambda holds m by reference, so the next call to width sees the attachment and the
        // caption.
        m.insert("attachment", parse(R"({"message_id":"m1","name":"a.pdf","mime":"application/pdf","size":1})"));
        m.insert("caption", longText);
        QVERIFY2(width(1000) <= 380 && width(1000) > 365, qPrintable(QString::number(width(1000))));
        // A short message is as narrow as its content.
        QVERIFY(MessageBubble(input(message()), 1000, AppTheme::current()).layout().bubble.width() < 200);
    }

    void hitTests() {
        BubbleInput in = input(message(R"("caption":"see","attachment":{"message_id":"m1","name":"plan.pdf","mime":"application/pdf","size":100},
            "reactions":[{"emoji":"👍","count":2,"mine":1},{"emoji":"❤️","count":1}],"announcement_id":"a1")"));
        in.announcementAction = QStringLiteral("Confirm acknowledgement");
        const MessageBubble bubble(in, 800, AppTheme::current());
        const MessageBubble::Layout &L = bubble.layout();
        // Makes sure that the optional parts exist and there are two chips before the lines below
        // dereference and index them.
        QVERIFY(L.card && L.action && L.chips.size() == 2);
        QCOMPARE(bubble.hitTest(L.card->center()).part, MessageBubble::Part::FileCard);
        QCOMPARE(bubble.hitTest(L.action->center()).part, MessageBubble::Part::AnnouncementAction);
        QCOMPARE(bubble.hitTest(L.chips[1].box.center()).part, MessageBubble::Part::Reaction);
        // The hit carries the index of the chip, here 1 for the heart, so the caller knows which
        // reaction was tapped.
        QCOMPARE(bubble.hitTest(L.chips[1].box.center()).reaction, 1);
        QCOMPARE(bubble.hitTest(L.footer->center()).part, MessageBubble::Part::Bubble);
        // 20 px to the right of the bubble is still inside the 800 px row, but it belongs to no
        // part.
        QCOMPARE(bubble.hitTest(QPoint(L.bubble.right() + 20, L.bubble.top() + 2)).part, MessageBubble::Part::None);
        // For a reaction the number 1 is enough to make it the user's own, and a missing key means
        // it is not.
        QVERIFY(L.chips[0].mine && !L.chips[1].mine);
        QCOMPARE(L.chips[0].emoji, QStringLiteral("👍"));
        QCOMPARE(L.chips[0].count, QStringLiteral("2"));

        // Without onPreview and onReact the card and chips are inert.
        in.onPreview = in.onReact = false;
        const MessageBubble inert(in, 800, AppTheme::current());
        // The card lies inside the bubble, so a tap on it now counts for the bubble; the chips lie
        // outside it, so theirs counts for nothing.
        QCOMPARE(inert.hitTest(inert.layout().card->center()).part, MessageBubble::Part::Bubble);
        QCOMPARE(inert.hitTest(inert.layout().chips[0].box.center()).part, MessageBubble::Part::None);

        // A deleted message takes no taps.
        const MessageBubble deleted(input(message(R"("deleted":true)")), 800, AppTheme::current());
        // Even the middle of the bubble gives None, although input() leaves every action switched
        // on.
        QCOMPARE(deleted.hitTest(deleted.layout().bubble.center()).part, MessageBubble::Part::None);
    }

    void layoutsAreCachedByIdWidthAndRecord() {
        // Other tests lay out the same record "m1" at 800 too; a layout left by them would make
        // the first bubble a cache hit and upset the counts.
        MessageBubble::clearCache();
        // The counter is compared with its value at the start, so it does not matter how much was
        // measured earlier.
        const int before = MessageBubble::measuredCount();
        const QJsonObject m = message();
        MessageBubble(input(m), 800, AppTheme::current());
        // A reload brings an equal copy: not measured again.
        MessageBubble(input(QJsonObject(m)), 800, AppTheme::current());
        QCOMPARE(MessageBubble::measuredCount(), before + 1);
        // One pixel more in width is enough for a new measurement.
        MessageBubble(input(m), 801, AppTheme::current());
        QJsonObject edited = m;
        // The id stays the same, so an edited message is told apart by its contents.
        edited.insert("body", "Hello there!");
        MessageBubble(input(edited), 800, AppTheme::current());
        BubbleInput highlighted = input(m);
        highlighted.highlighted = true;
        MessageBubble(highlighted, 800, AppTheme::current());
        // One for the first bubble, then one each for the new width, the edited body and the
        // highlight: 1 + 3 = 4.
        QCOMPARE(MessageBubble::measuredCount(), before + 4);
    }

    // The highlight shows on the user's own bubble too, whose fill is the primary colour in the
    // light theme: there it is drawn round the bubble.
    void highlightShowsOnOwnBubble_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("mine");
        QTest::newRow("own, light") << false << true;
        QTest::newRow("own, dark") << true << true;
        QTest::newRow("received, light") << false << false;
    }
    void highlightShowsOnOwnBubble() {
        QFETCH(bool, dark);
        QFETCH(bool, mine);
        AppTheme::install(dark);
        BubbleInput in = input(message(), mine);
        in.highlighted = true;
        const MessageBubble bubble(in, 600, AppTheme::current());
        const ColorScheme &c = AppTheme::current().scheme;
        // The 20 px of extra height and the offset of 10 in paint leave room above and below for a
        // ring drawn outside the bubble.
        QImage image(600, bubble.size().height() + 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.surface);
        QPainter p(&image);
        bubble.paint(p, QPoint(0, 10));
        p.end();
        // The layout is relative to the point given to paint, so it needs the same shift before it
        // is compared with the image.
        const QRect box = bubble.layout().bubble.translated(0, 10);
        // Somewhere across the bubble's left edge a pixel stands out from both the page and the fill.
        auto near = [](QColor a, QColor b) {
            // Adds up the differences of the three channels; below 60 the colours count as the
            // same, which allows for smoothed edges.
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
        };
        bool ring = false;
        QStringList seen;
        // Goes from 5 px outside the left edge to 1 px inside it, at mid-height, away from the
        // corners.
        for (int x = box.left() - 5; x <= box.left() + 1; ++x) {
            const QColor px = image.pixelColor(x, box.center().y());
            seen << px.name();
            // Inside the bubble a primary pixel counts only if it differs from the fill. An own
            // bubble in the light theme is filled with primary, so there just the pixels left of
            // the edge can prove the ring.
            if (near(px, c.primary) && (x < box.left() || !near(px, bubble.layout().fill))) ring = true;
        }
        QVERIFY2(ring, qPrintable(seen.join(u" ") + QStringLiteral(" primary ") + c.primary.name()));
        AppTheme::install(false);
    }

    // A full cache lets its oldest layouts go first and keeps the ones just measured.
    void fullCacheDropsTheOldest() {
        MessageBubble::clearCache();
        auto measureId = [](int i) {
            // arg replaces both places of %1, so for i = 20 the id is "c20" and the body "20", and
            // no two records are equal.
            MessageBubble(input(message(QStringLiteral(R"("id":"c%1","body":"%1")").arg(i))), 400, AppTheme::current());
        };
        // Ids 0 to 4009, each measured once, which is more than the cache holds.
        for (int i = 0; i < 4010; ++i) measureId(i);
        const int before = MessageBubble::measuredCount();
        measureId(4009);
        // With 20 still cached and 0 gone, between 1 and 20 of the 4010 layouts were dropped, so
        // 3990 to 4009 remain. The two hits come before 0 is measured again, because adding it
        // could push out another layout.
        measureId(20);
        QCOMPARE(MessageBubble::measuredCount(), before);
        measureId(0);
        QCOMPARE(MessageBubble::measuredCount(), before + 1);
        // Frees the thousands of layouts that this test leaves behind.
        MessageBubble::clearCache();
    }

    void textIsPlain() {
        QJsonObject m = message();
        m.insert("body", "<b>bold</b> &amp;");
        const MessageBubble bubble(input(m), 800, AppTheme::current());
        // The tags and the entity come through letter for letter: the body is shown as typed and
        // not read as rich text.
        QCOMPARE(bubble.layout().messageText->text(), QStringLiteral("<b>bold</b> &amp;"));
    }

    void emojiSizing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("only");
        // 34 for up to three emoji on their own, 22 for emoji among letters or in greater number,
        // and 0 when the text has no emoji.
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("runs");
        QTest::newRow("one thumbs-up") << "👍" << true << 34 << 1;
        // The spaces do not count as text here, so the line is still emoji only, but they divide
        // it into three runs.
        QTest::newRow("three hearts with spaces") << "❤️ ❤️ ❤️" << true << 34 << 3;
        QTest::newRow("ok and a thumbs-up") << "ok 👍" << false << 22 << 1;
        // Emoji that touch still get a run each, and the fourth takes the text out of the large
        // size.
        QTest::newRow("four emoji") << "👍👍👍👍" << false << 22 << 4;
        // The digit is no emoji by itself; the combining keycap U+20E3 after it makes the whole
        // grapheme one.
        QTest::newRow("keycap one") << "1️⃣" << true << 34 << 1;
        QTest::newRow("skin tone is one grapheme") << "👍🏽" << true << 34 << 1;
        // Three people held together by zero-width joiners count once, so the text stays at the
        // large size with a single run.
        QTest::newRow("family is one grapheme") << "👨‍👩‍👧" << true << 34 << 1;
        QTest::newRow("copyright sign is no emoji") << "©" << false << 0 << 0;
        QTest::newRow("ideograph at U+2000B counts") << QString::fromUcs4(U"\U0002000B") << true << 34 << 1;
        // Blanks are skipped when emoji are counted, but a text of nothing else is not emoji only.
        QTest::newRow("blank text") << "   " << false << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0;
        QTest::newRow("Arabic letters") << "مرحبا" << false << 0 << 0;
    }
    void emojiSizing() {
        QFETCH(QString, text);
        QFETCH(bool, only);
        QFETCH(int, pixels);
        QFETCH(int, runs);
        QCOMPARE(MessageText::emojiOnly(text), only);
        MessageText laid(text, MessageBubble::textFont(AppTheme::current()));
        laid.layout(400);
        QCOMPARE(laid.emojiPixelSize(), pixels);
        QCOMPARE(int(laid.emojiRuns().size()), runs);
        for (const QTextLayout::FormatRange &run : laid.emojiRuns()) {
            QCOMPARE(run.format.font().pixelSize(), pixels);
            // Cuts the run out of the text again, to show that it covers an emoji and not a
            // neighbouring letter or space.
            QVERIFY(MessageText::emoji(text.mid(run.start, run.length)));
        }
        // Letters keep the bubble's 18 px; an emoji line is 1.25 times the emoji.
        if (pixels) QVERIFY(laid.size().height() >= pixels * 1.25 - 0.5);
    }

    // The sender's line breaks stay: each starts a line of its own.
    void lineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "Welcome to the new office" << 1;
        QTest::newRow("a newline") << "Welcome\nto the new office" << 2;
        QTest::newRow("an empty line between") << "Welcome\n\nto the new office" << 3;
        QTest::newRow("Arabic with a newline and an emoji") << "مرحبا\nأهلا 👍" << 2;
    }
    void lineBreaks() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        const QFont font = MessageBubble::textFont(AppTheme::current());
        // The same words on one line give the height of one line.
        MessageText one(QString(text).replace(u'\n', u' '), font);
        const qreal lineHeight = one.layout(800).height();
        MessageText laid(text, font);
        const QSizeF size = laid.layout(800);
        // Half a line of tolerance allows for lines of unequal height, such as one with an emoji
        // and one without, and is still too little to hide a missing or extra line.
        QVERIFY2(std::abs(size.height() - lines * lineHeight) < lineHeight / 2,
                 qPrintable(QString::number(size.height())));
    }

    void emojiCodePoints_data() {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<bool>("emoji");
        QTest::newRow("0x1F000") << 0x1F000u << true;
        QTest::newRow("0x1EFFF") << 0x1EFFFu << false;
        // 0x2600 and 0x27BF are the two ends of one block that counts; 0x25FF and 0x27C0 just
        // outside it do not.
        QTest::newRow("0x2600") << 0x2600u << true;
        QTest::newRow("0x27BF") << 0x27BFu << true;
        QTest::newRow("0x27C0") << 0x27C0u << false;
        QTest::newRow("0x25FF") << 0x25FFu << false;
        QTest::newRow("keycap 0x20E3") << 0x20E3u << true;
        QTest::newRow("copyright 0xA9") << 0xA9u << false;
    }
    void emojiCodePoints() {
        QFETCH(uint, codePoint);
        QFETCH(bool, emoji);
        const char32_t c = codePoint;
        // fromUcs4 turns a code point above 0xFFFF, such as 0x1F000, into a surrogate pair, so the
        // function is tested with two UTF-16 units there.
        QCOMPARE(MessageText::emoji(QString::fromUcs4(&c, 1)), emoji);
    }

    void dayLabels_data() {
        QTest::addColumn<QString>("local");   // the message's local time in Riyadh
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << "2026-03-02T00:05" << false << "Today";
        // This row and the next take both ends of the day before, because the label goes by the
        // calendar date and not by the hours that have passed.
        QTest::newRow("yesterday at 00:30") << "2026-03-01T00:30" << false << "Yesterday";
        QTest::newRow("yesterday at 23:59") << "2026-03-01T23:59" << false << "Yesterday";
        QTest::newRow("two days ago") << "2026-02-28T12:00" << false << "Feb 28, 2026";
        QTest::newRow("Arabic today") << "2026-03-02T09:00" << true << "اليوم";
        QTest::newRow("Arabic yesterday") << "2026-03-01T09:00" << true << "أمس";
        QTest::newRow("Arabic medium date") << "2025-12-31T09:00" << true << "٣١ ديسمبر ٢٠٢٥";
    }
    void dayLabels() {
        QFETCH(QString, local);
        QFETCH(bool, arabic);
        QFETCH(QString, label);
        ZoneScope zone("Asia/Riyadh");
        // The text has no offset, so it is read in the process's zone; the ZoneScope has to be in
        // place first.
        const QDateTime at = QDateTime::fromString(local, Qt::ISODate);
        // created counts seconds, with fractions, while Qt gives milliseconds.
        const double created = double(at.toMSecsSinceEpoch()) / 1000.0;
        // The present day is passed in, so the labels do not depend on the date on which the test
        // runs.
        QCOMPARE(ChatDayLabel::text(created, arabic, QDate(2026, 3, 2)), label);
    }

    void newDayAcrossLocalMidnightAndZones() {
        // 2026-03-01 20:50 and 21:10 UTC: one day in London, two in Riyadh (23:50 and 00:10).
        const QJsonObject a{{"id", "a"}, {"created", 1772398200.0}};
        const QJsonObject b{{"id", "b"}, {"created", 1772399400.0}};
        // With no message before it, the first one always begins a day.
        QVERIFY(newChatDay(std::nullopt, a));
        {
            ZoneScope zone("Asia/Riyadh");
            QVERIFY(newChatDay(a, b));
            QVERIFY(!newChatDay(a, a));
        }
        {
            ZoneScope zone("Europe/London");
            QVERIFY(!newChatDay(a, b));
        }
    }

    void backdropTakesTheFocusAway() {
        auto *field = new QLineEdit;
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        layout->addWidget(field);
        // Keeps the field at the top and the lower part of the holder empty, so the click at (200,
        // 250) below does not land on the field.
        layout->addStretch(1);
        ChatBackdrop backdrop(holder);
        backdrop.resize(400, 300);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        // A widget reports focus only while its window is active, and activation may arrive late,
        // which is why the check below waits.
        backdrop.activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // A click on the field itself keeps it.
        QTest::mouseClick(field, Qt::LeftButton);
        QVERIFY(field->hasFocus());
        QTest::mouseClick(holder, Qt::LeftButton, {}, QPoint(200, 250));
        QVERIFY(!field->hasFocus());
    }

    void voiceNotesAreKeyedByPath() {
        QWidget viewport;
        QStringList made;
        // Stands in for the real player: it notes each path it is asked for, so the test can tell
        // a new widget from a reused one.
        BubbleVoiceNotes notes(&viewport, [&](const QString &path, const QColor &, QWidget *parent) {
            made.append(path);
            auto *w = new QWidget(parent);
            w->setObjectName(path);
            return w;
        });
        // The widgets are placed in rounds: begin opens one, place claims a path, and end lets go
        // of those not claimed since begin.
        notes.begin();
        notes.place(QStringLiteral("files/a"), Qt::black, QRect(10, 10, 270, 84));
        notes.place(QStringLiteral("files/b"), Qt::black, QRect(10, 110, 270, 84));
        notes.end();
        // QPointer turns null when its widget is destroyed, which is how the end of b is seen
        // below.
        QPointer<QWidget> a = notes.widgetFor(QStringLiteral("files/a"));
        QPointer<QWidget> b = notes.widgetFor(QStringLiteral("files/b"));
        QVERIFY(a && b);
        QCOMPARE(a->geometry(), QRect(10, 10, 270, 84));
        // A reload that moves a keeps its widget; b scrolled away and goes.
        notes.begin();
        notes.place(QStringLiteral("files/a"), Qt::black, QRect(10, 300, 270, 84));
        notes.end();
        QCOMPARE(notes.widgetFor(QStringLiteral("files/a")), a.data());
        QCOMPARE(a->geometry().top(), 300);
        // Waits, with the event loop running, because the widget may be deleted after end has
        // returned.
        QTRY_VERIFY(!b);
        // Two calls for three placements: moving a did not create it again.
        QCOMPARE(made, (QStringList{"files/a", "files/b"}));
        QCOMPARE(notes.count(), 1);
    }

    void screenshots() {
        // The images go to the directory named by the variable, or to the system's temporary one.
        // They are not compared with anything; the test fails only if one cannot be saved.
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        ZoneScope zone("Asia/Riyadh");
        // The flag says whether the message is the user's own; the text holds the record's members
        // without braces or sender_id, which are added below. In Riyadh the first two fall on
        // March 1 and the others on March 2, so "Yesterday" stands before id 1 and "Today" before
        // id 3.
        const QList<std::pair<bool, QString>> conversation{
            {false, R"("id":"1","sender_name":"Omar Haddad","body":"Morning! Did you get the quarterly plan?","created":1772350000,"reactions":[{"emoji":"👍","count":2,"mine":1},{"emoji":"🎉","count":1}])"},
            {true, R"("id":"2","body":"Yes, reading it now.","created":1772350300,"read":true,"edited":true)"},
            {false, R"("id":"3","sender_name":"Omar Haddad","body":"👍","created":1772440000,"mentioned_you":true)"},
            {true, R"("id":"4","body":"Here is the file","caption":"Plan v2","created":1772440100,"attachment":{"message_id":"4","name":"Quarterly plan v2.pdf","mime":"application/pdf","size":1572864},"reply":{"sender_name":"Omar Haddad","body":"Did you get the quarterly plan?"})"},
            {false, R"("id":"5","sender_name":"Omar Haddad","body":"","created":1772440200,"attachment":{"message_id":"5","name":"voice.m4a","mime":"audio/mp4","size":40000})"},
            {false, R"("id":"6","sender_name":"Omar Haddad","body":"gone","created":1772440300,"deleted":true,"forwarded":1)"},
            {true, R"("id":"7","body":"<b>not bold</b> and مرحبا بالجميع","created":1772440400,"forwarded":1)"},
            {false, R"("id":"8","sender_name":"Lina","body":"Company update","created":1772440500,"announcement_id":"a1")"},
            {false, R"("id":"9","sender_name":"Lina","body":"❤️ ❤️ ❤️","created":1772440600)"},
        };
        for (bool dark : {false, true}) {
            AppTheme::install(dark);
            for (bool arabic : {false, true}) {
                // The same conversation as a one-to-one chat (read ticks) and as a group (names).
                const int width = 720;
                QList<QImage> columns;
                for (bool group : {false, true}) {
                    // The bubbles and labels are collected first, because the image cannot be
                    // created until its total height is known.
                    QList<MessageBubble> bubbles;
                    QList<std::optional<QString>> labels;
                    std::optional<QJsonObject> previous;
                    // 8 px above the first row, matching the y = 8 where painting starts, and 8
                    // below the last.
                    int height = 16;
                    for (const auto &[mine, fields] : conversation) {
                        const QJsonObject m =
                            parse(QStringLiteral("{%1,\"sender_id\":\"%2\"}").arg(fields, mine ? "me" : "u2"));
                        BubbleInput in = input(m, mine, group);
                        in.arabic = arabic;
                        in.highlighted = m.value("id").toString() == u"3";
                        if (m.contains("announcement_id"))
                            in.announcementAction =
                                arabic ? QStringLiteral("تأكيد الاطلاع") : QStringLiteral("Confirm acknowledgement");
                        // Gives the audio message a path, so it is laid out as a voice note and
                        // not as a card.
                        if (m.value("id").toString() == u"5") in.voicePath = QStringLiteral("files/5");
                        labels.append(newChatDay(previous, m) ? std::optional<QString>(ChatDayLabel::text(
                                                                    m.value("created").toDouble(), arabic, QDate(2026, 3, 2)))
                                                              : std::nullopt);
                        // Must follow the call of newChatDay, which compares this message with the
                        // one before it.
                        previous = m;
                        bubbles.append(MessageBubble(in, width, AppTheme::current()));
                        // The same 6 px gap and 32 px per label as in the painting loop below; a
                        // change in one place needs the other, or the last rows are cut off.
                        height += bubbles.last().size().height() + 6 + (labels.last() ? 32 : 0);
                    }
                    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
                    image.fill(AppTheme::current().scheme.surface);
                    QPainter p(&image);
                    int y = 8;
                    for (int i = 0; i < bubbles.size(); ++i) {
                        // A label is drawn in 28 px of the 32 set aside for it, which leaves 4
                        // above the bubble.
                        if (labels[i]) {
                            p.setPen(AppTheme::current().scheme.onSurfaceVariant);
                            p.setFont(AppTheme::font(AppTheme::current(), TextRole::LabelMedium));
                            p.drawText(QRect(0, y, width, 28), Qt::AlignCenter, *labels[i]);
                            y += 32;
                        }
                        bubbles[i].paint(p, QPoint(0, y));
                        y += bubbles[i].size().height() + 6;
                    }
                    // Painting has to be finished before the image is copied into the list.
                    p.end();
                    columns.append(image);
                }
                // The direct chat goes on the left and the group on the right, 8 px apart. The
                // taller one sets the height, and the outline colour shows in the gap and below
                // the shorter one.
                QImage both(2 * width + 8, std::max(columns[0].height(), columns[1].height()),
                            QImage::Format_ARGB32_Premultiplied);
                both.fill(AppTheme::current().scheme.outlineVariant);
                QPainter p(&both);
                p.drawImage(0, 0, columns[0]);
                p.drawImage(width + 8, 0, columns[1]);
                p.end();
                // Gives four files: message_bubbles_en.png, message_bubbles_ar.png and the same
                // two with _dark.
                const QString name = QStringLiteral("/message_bubbles_%1%2.png")
                                         .arg(arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                              dark ? QStringLiteral("_dark") : QString());
                QVERIFY(both.save(dir + name));
            }
        }
        AppTheme::install(false);
    }
};

QTEST_MAIN(TestMessageBubble)
#include "tst_message_bubble.moc"
