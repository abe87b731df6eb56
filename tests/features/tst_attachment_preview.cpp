// File types, badges and cards of attachments, and the preview page on files the test makes.

#include "zentaro/features/attachment_preview.h"

#include "platform/detached.h"
#include "platform/file_dialogs.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "support/service_fixture.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/chat_media_player.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QPdfDocument>
#include <QPushButton>
#include <QTimer>
#include <QCoroSignal>
#include <QWheelEvent>
#include <QtEndian>

using namespace zentaro;
using testing::await;

namespace {

// Encodes a solid picture through an in-memory buffer. Pictures wider than one pixel get a white
// top-left pixel; png(1, 1) keeps a single colour, which imageZoomsDownToHalf relies on when it
// counts coloured pixels.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(0x40, 0x85, 0x70));
    if (w > 1) image.setPixelColor(0, 0, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header claims a picture of w × h pixels (the CRC of the header is not checked
// before the size is read).
QByteArray claimingPng(quint32 w, quint32 h) {
    QByteArray bytes = png(2, 2);
    // A PNG starts with an 8-byte signature, then the 4-byte length and 4-byte name of the header
    // chunk, so the width sits at byte 16 and the height at byte 20, both big-endian. The rest of
    // the 2 × 2 file stays as it was.
    qToBigEndian(w, bytes.data() + 16);
    qToBigEndian(h, bytes.data() + 20);
    return bytes;
}

// Draws one A6 page with a line of text into memory; viewPerType later checks that the loaded
// document has exactly one page.
QByteArray onePagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block matters: the painter is destroyed first and then the writer, which ends
        // the document before bytes is returned. Returning from inside the block could hand out a
        // PDF without its closing part.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter p(&writer);
        p.setFont(QFont(QStringLiteral("Noto Sans"), 24));
        // The painter's origin is already the corner of the printable area, so the rectangle is
        // moved back to (0, 0); otherwise the margins would be counted twice.
        p.drawText(writer.pageLayout().paintRectPixels(writer.resolution()).translated(-writer.pageLayout().paintRectPixels(writer.resolution()).topLeft()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("Quarterly plan"));
    }
    return bytes;
}

// Holds a save dialog open until opened() fires. (QTimer::timeout is a private signal, which QCoro
// 0.8 forwards through a null reference.)
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// File dialogs driven by the test: the open and pick calls report that nothing was chosen, while
// saveFile follows the answer field.
class ScriptedDialogs : public platform::FileDialogs {
public:
    QCoro::Task<std::optional<platform::PickedFile>> openFile(QStringList) override { co_return std::nullopt; }
    QCoro::Task<std::optional<platform::PickedFile>> pickPicture(platform::PictureRequest) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickVideo(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override {
        // Recorded before any waiting, so a test can count the save requests while the dialog is
        // still open.
        suggested.append(suggestedName);
        // With a gate set, the coroutine stops here until opened() fires, which gives the test
        // time to look at the page in its saving state. Without a gate the answer comes at once.
        if (gate) co_await qCoro(gate.data(), &Gate::opened);
        // Thrown after the wait, so the error reaches the page when the awaited call resumes, not
        // during the button press.
        if (answer == u"fail") throw platform::PickerError(QStringLiteral("no_dialog"));
        if (answer == u"cancel") co_return std::nullopt;
        // Any answer other than "fail" or "cancel" ends here, with a path inside the temporary
        // folder that does not depend on the suggested name.
        co_return folder.filePath(QStringLiteral("saved.bin"));
    }
    QString answer = QStringLiteral("save");
    QStringList suggested;
    QPointer<Gate> gate;
    // The folder and what was saved in it are removed together with this object, so saved files
    // must be read while it is alive.
    QTemporaryDir folder;
};

// Builds a preview and pushes it on a navigator of fixed size, so each test starts from an opened
// page. The dialogs pointer is passed on without being owned: an object given here has to outlive
// the Page.
struct Page {
    Page(QString name, QString mime, QByteArray bytes, bool arabic = false, platform::FileDialogs *dialogs = nullptr) {
        root = new QWidget;
        navigator = new platform::Navigator(root);
        navigator->resize(760, 620);
        navigator->show();
        preview = new AttachmentPreview(std::move(name), std::move(mime), std::move(bytes), AttachmentFiles(dialogs),
                                        arabic);
        pushed = navigator->push(preview);
        // Runs the event loop briefly, so that queued work from the push and the preview is
        // handled before a test looks at the widgets.
        QTest::qWait(10);
    }
    // The body runs before the members are destroyed, so the pushed task still exists while the
    // widgets are deleted.
    ~Page() { delete root; }

    // Gives null when no child has both that object name and the type T. textLimit uses this to
    // check that the note is absent.
    template <typename T = QWidget>
    T *find(const char *name) const { return preview->findChild<T *>(QLatin1String(name)); }
    // An empty string means either that there is no snack bar host or that it shows no message;
    // the cancelled save expects exactly that.
    QString snack() const {
        auto *host = platform::SnackBarHost::of(preview);
        return host && host->current() ? host->current()->text() : QString();
    }

    QWidget *root;
    platform::Navigator *navigator;
    // A guarded pointer: it turns null if the preview is deleted, for example after it has been
    // closed.
    QPointer<AttachmentPreview> preview;
    QCoro::Task<platform::PageResult> pushed;
};

// The two texts tell apart a type the preview does not handle from a handled type whose bytes
// could not be read.
const QString kUnsupported = QStringLiteral("Preview is not available for this file type yet.");
const QString kFailed = QStringLiteral("This file could not be previewed.");

} // namespace

class TestAttachmentPreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests and installs the light theme, so the pages and cards are
    // built with it in place.
    void initTestCase() { AppTheme::install(false); }

    void mimeFromName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::newRow(".PDF in capitals") << "Report.PDF" << "application/pdf";
        QTest::newRow("photo.JPEG") << "photo.JPEG" << "image/jpeg";
        QTest::newRow("jpg") << "a.jpg" << "image/jpeg";
        QTest::newRow("png") << "a.png" << "image/png";
        QTest::newRow("only the last part counts") << "archive.tar.gz" << "application/octet-stream";
        QTest::newRow("no dot") << "notes" << "application/octet-stream";
        // A name without a dot is taken as its own extension: "pdf" gives application/pdf, while
        // "notes" above matches nothing and falls back to application/octet-stream.
        QTest::newRow("the whole name as extension") << "pdf" << "application/pdf";
        QTest::newRow("ending in a dot") << "a." << "application/octet-stream";
        QTest::newRow("clip.mov") << "clip.mov" << "video/quicktime";
        QTest::newRow("mp4") << "clip.mp4" << "video/mp4";
        QTest::newRow("voice.m4a") << "voice.m4a" << "audio/mp4";
        QTest::newRow("txt") << "a.txt" << "text/plain";
        QTest::newRow("csv") << "a.CSV" << "text/csv";
        QTest::newRow("mp3 is not listed") << "song.mp3" << "application/octet-stream";
    }
    void mimeFromName() {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QCOMPARE(attachmentMime(name), mime);
    }

    // Every extension the file dialog offers gets its type from the table or the fallback, and
    // the kinds the preview can show are the listed ones.
    void pickableExtensionsHaveTypes() {
        for (const QString &ext : AttachmentFiles::pickableExtensions()) {
            const QString mime = attachmentMime(QStringLiteral("file.") + ext);
            // The three office types are expected to have no entry of their own. Any other
            // extension added to the pickable list fails here until it gets a type.
            if (QStringList{"docx", "xlsx", "pptx"}.contains(ext))
                QCOMPARE(mime, QStringLiteral("application/octet-stream"));
            else
                QVERIFY2(mime != u"application/octet-stream", qPrintable(ext));
        }
    }

    // The label comes from the name alone, the mark and colour from the MIME type alone, so rows
    // can combine a name and a type that disagree.
    void badge_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("mark");
        QTest::addColumn<QString>("color");
        QTest::newRow(".PDF") << "report.PDF" << "application/pdf" << "PDF" << 0 << "#b17c56";
        QTest::newRow("docx") << "report.docx" << "" << "DOCX" << 0 << "#376eaa";
        QTest::newRow("photo.JPEG") << "photo.JPEG" << "image/jpeg" << "JPEG" << 0 << "#408570";
        QTest::newRow("archive.tar.gz") << "archive.tar.gz" << "application/octet-stream" << "GZ" << 0 << "#376eaa";
        // Without a dot the whole name is the candidate: "notes" has five letters and gives FILE,
        // while the four letters of JPEG are kept.
        QTest::newRow("notes: five letters") << "notes" << "" << "FILE" << 0 << "#376eaa";
        // An empty extension gives an empty label, not FILE.
        QTest::newRow("ending in a dot") << "draft." << "" << "" << 0 << "#376eaa";
        // The label still says PDF, but mark 1 and the general colour follow the audio type. Video
        // gives mark 2 in the next row, and the other rows expect 0.
        QTest::newRow("audio whatever its name") << "x.pdf" << "audio/mp4" << "PDF" << 1 << "#376eaa";
        QTest::newRow("video") << "clip.mov" << "video/quicktime" << "MOV" << 2 << "#376eaa";
        QTest::newRow("pdf type in capitals is not pdf") << "a.pdf" << "APPLICATION/PDF" << "PDF" << 0 << "#376eaa";
    }
    void badge() {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, label);
        QFETCH(int, mark);
        QFETCH(QString, color);
        QCOMPARE(FileBadge::label(name), label);
        QCOMPARE(int(FileBadge::mark(mime)), mark);
        QCOMPARE(FileBadge::color(mime).name(), color);
    }

    void cardSize_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // Sizes are divided by 1,048,576 and shown with two decimals: 1,572,864 bytes give 1.50,
        // and 500 bytes give about 0.0005, shown as 0.00.
        QTest::newRow("1 MiB") << qint64(1'048'576) << "1.00 MB";
        QTest::newRow("500 bytes") << qint64(500) << "0.00 MB";
        QTest::newRow("25 MiB") << qint64(26'214'400) << "25.00 MB";
        QTest::newRow("1.5 MiB") << qint64(1'572'864) << "1.50 MB";
    }
    void cardSize() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(AttachmentCard::sizeText(size), text);
    }

    void cardTapsOrIsInert() {
        int taps = 0;
        AttachmentCard card(QStringLiteral("plan.pdf"), QStringLiteral("application/pdf"), 1000, Qt::black,
                            [&] { ++taps; });
        card.resize(280, card.heightForWidth(280));
        card.show();
        QTest::mouseClick(&card, Qt::LeftButton);
        QCOMPARE(taps, 1);
        // A card without a callback has nothing to do on a tap and must come out disabled.
        AttachmentCard inert(QStringLiteral("plan.pdf"), QStringLiteral("application/pdf"), 1000, Qt::black, nullptr);
        QVERIFY(!inert.isEnabled());
        // A long name takes two lines, never more.
        const QString longName = QString(300, u'w') + QStringLiteral(".pdf");
        const int one = AttachmentCard::heightFor(card.font(), 280, QStringLiteral("a.pdf"));
        const int two = AttachmentCard::heightFor(card.font(), 280, longName);
        QVERIFY(two > one);
        // Doubling the 304-character name must not add height, which shows that the growth stops
        // at two lines.
        QCOMPARE(AttachmentCard::heightFor(card.font(), 280, longName + longName), two);
    }

    void viewPerType_data() {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("view");
        QTest::newRow("png") << "image/png" << png(2, 2) << "image";
        // The declared type only has to be a listed picture type; the decoder goes by the bytes,
        // so PNG data under image/jpeg still shows.
        QTest::newRow("jpeg type with png bytes") << "image/jpeg" << png(2, 2) << "image";
        QTest::newRow("png bytes that are no image") << "image/png" << QByteArray("\x89PNG not really", 15) << "failed";
        // 100,000 × 100,000 is ten billion pixels, about 40 GB at four bytes each. The claimed
        // size has to lead to the failed view although the file itself is tiny.
        QTest::newRow("small file claiming a huge picture") << "image/png" << claimingPng(100000, 100000) << "failed";
        QTest::newRow("gif is not listed") << "image/gif" << png(2, 2) << "unsupported";
        QTest::newRow("mpeg audio is not listed") << "audio/mpeg" << QByteArray("ID3") << "unsupported";
        QTest::newRow("type compared exactly") << "IMAGE/PNG" << png(2, 2) << "unsupported";
        QTest::newRow("octet stream") << "application/octet-stream" << QByteArray("x") << "unsupported";
        QTest::newRow("empty type") << "" << QByteArray("x") << "unsupported";
        QTest::newRow("pdf") << "application/pdf" << onePagePdf() << "pdf";
        QTest::newRow("pdf bytes that are no pdf") << "application/pdf" << QByteArray("%PDF-1.4 broken") << "failed";
        // The single byte is no playable media. The view is chosen from the type, so the player is
        // expected even for content it cannot play.
        QTest::newRow("audio/mp4") << "audio/mp4" << QByteArray("x") << "media";
        QTest::newRow("video/mp4") << "video/mp4" << QByteArray("x") << "media";
        QTest::newRow("video/quicktime") << "video/quicktime" << QByteArray("x") << "media";
        QTest::newRow("text") << "text/plain" << QByteArray("hello") << "text";
        QTest::newRow("csv") << "text/csv" << QByteArray("a,b\n1,2\n") << "text";
    }
    void viewPerType() {
        QFETCH(QString, mime);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, view);
        Page page(QStringLiteral("file"), mime, bytes);
        QTRY_COMPARE(page.preview->view(), view);
        // The PDF settles after loading: give it the time, then look again.
        QTest::qWait(view == u"pdf" || mime == u"application/pdf" ? 300 : 0);
        QCOMPARE(page.preview->view(), view);
        if (view == u"unsupported" || view == u"failed") {
            auto *title = page.find<QLabel>("preview-unavailable-title");
            QVERIFY(title && title->isVisible());
            QCOMPARE(title->text(), view == u"unsupported" ? kUnsupported : kFailed);
            QCOMPARE(page.find<QLabel>("preview-unavailable-hint")->text(),
                     QStringLiteral("You can save a copy using the button above."));
        }
        if (view == u"pdf") {
            QVERIFY(page.find("preview-pdf"));
            // The PDF document is looked up by object name, and documentKey() supplies that name.
            auto *document = page.preview->findChild<QPdfDocument *>(page.preview->documentKey());
            QVERIFY(document);
            QCOMPARE(document->pageCount(), 1);
        }
        if (view == u"media") QVERIFY(page.preview->findChild<ChatMediaPlayer *>());
    }

    // Name, type and bytes are the same for both pages, so a key derived from those alone would
    // fail; each preview needs its own.
    void documentKeysDiffer() {
        Page a(QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), onePagePdf());
        Page b(QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), onePagePdf());
        QVERIFY(!a.preview->documentKey().isEmpty());
        QVERIFY(a.preview->documentKey() != b.preview->documentKey());
    }

    void textLimit_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("note");
        QTest::newRow("100,000 shown whole") << 100'000 << false;
        QTest::newRow("100,001 cut with the note") << 100'001 << true;
    }
    void textLimit() {
        QFETCH(int, units);
        QFETCH(bool, note);
        // Lines of 99 letters and a line break.
        QString text;
        while (text.size() < units) text += (text.size() % 100 == 99) ? QChar(u'\n') : QChar(char16_t(u'a' + text.size() % 26));
        // The text is pure ASCII, so its UTF-8 bytes, characters and UTF-16 units have the same
        // count, and the limit is met exactly at 100,000.
        Page page(QStringLiteral("notes.txt"), QStringLiteral("text/plain"), text.toUtf8());
        auto *edit = page.find<QPlainTextEdit>("preview-text");
        QVERIFY(edit && edit->isReadOnly());
        QCOMPARE(edit->toPlainText().size(), qsizetype(std::min(units, 100'000)));
        // For 100,001 units the last one kept has index 99,999. As 99,999 % 100 is 99, it is a
        // line break, so the comparison also covers a cut right after a line end.
        QCOMPARE(edit->toPlainText(), text.left(100'000));
        auto *label = page.find<QLabel>("preview-text-note");
        // The label must be missing, not merely hidden or empty, when the text is shown whole.
        QCOMPARE(label != nullptr, note);
        if (note)
            QCOMPARE(label->text(),
                     QStringLiteral("Showing the first 100,000 characters. Save a copy to read the full file."));
    }

    void textIsPlainAndMalformedBytesAreReplaced() {
        // The bytes 0xFF and 0xFE never occur in valid UTF-8. Each becomes one U+FFFD, and the
        // text after them must survive. The tags have to stay visible as typed.
        Page page(QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("<b>bold</b> \xff\xfe ok"));
        auto *edit = page.find<QPlainTextEdit>("preview-text");
        QCOMPARE(edit->toPlainText(), QString(QStringLiteral("<b>bold</b> ") + QChar(0xFFFD) + QChar(0xFFFD) +
                                              QStringLiteral(" ok")));
    }

    void imageZoomsDownToHalf() {
        // One pixel of one colour: every drawn pixel has it, however it is scaled.
        Page page(QStringLiteral("p.png"), QStringLiteral("image/png"), png(1, 1));
        QWidget *view = page.find("preview-image");
        QVERIFY(view);
        for (int i = 0; i < 20; ++i) {
            // An angle delta of -120 is one wheel notch downwards. Twenty notches are meant to go
            // well past the smallest zoom, so that the lower limit decides the size.
            QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view, &wheel);
        }
        // The picture is never drawn smaller than half its fitted size.
        const QImage shot = view->grab().toImage();
        // Counts the pixels that have exactly the fill colour used by png().
        int coloured = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(0x40, 0x85, 0x70)) ++coloured;
        const int side = std::min(view->width(), view->height());
        // A square picture fitted to the shorter side covers about side / 2 in each direction at
        // half size. Two pixels per direction and a quarter of the area are allowed for edges:
        // with a side of 400, at least 198 × 198 × 3 / 4 = 29,403 coloured pixels are needed.
        QVERIFY2(coloured >= (side / 2 - 2) * (side / 2 - 2) * 3 / 4, qPrintable(QString::number(coloured)));
    }

    void titleAndNamesArePlainText() {
        Page page(QStringLiteral("<b>plan</b>.pdf"), QStringLiteral("text/plain"), QByteArray("x"));
        auto *title = page.find<QLabel>("preview-title");
        // With the format fixed to plain text, a file name holding tags is shown literally and not
        // rendered as rich text.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QVERIFY(title->text().startsWith(QStringLiteral("<b>")));
    }

    void save_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("snack");
        QTest::newRow("saved") << "save" << "File saved";
        // Closing the dialog without a choice is not an error, so no message may appear.
        QTest::newRow("cancelled") << "cancel" << "";
        QTest::newRow("dialog fails") << "fail" << "Could not save the file. Try again.";
    }
    void save() {
        QFETCH(QString, answer);
        QFETCH(QString, snack);
        ScriptedDialogs dialogs;
        dialogs.answer = answer;
        // The order of these locals matters: the page is destroyed first, then the gate, then the
        // dialogs the page points to. The dialogs hold the gate through a QPointer, which clears
        // itself when the gate goes.
        Gate gate;
        dialogs.gate = &gate;
        // The path parts in the name check that only report.pdf is suggested to the dialog.
        Page page(QStringLiteral("../../secret/report.pdf"), QStringLiteral("text/plain"), QByteArray("bytes"), false,
                  &dialogs);
        auto *button = page.find<QToolButton>("preview-save");
        QTest::mouseClick(button, Qt::LeftButton);
        // The click runs save() up to the closed gate before it returns, so the saving state can
        // be checked without waiting.
        QVERIFY(page.preview->saving());
        QVERIFY(!button->isVisible());
        QVERIFY(page.find("preview-save-ring")->isVisible());
        // A second press while saving does nothing.
        platform::detached(page.preview->save());
        // Still one request although save() was called twice: the second call must return before
        // it reaches the dialog.
        QCOMPARE(dialogs.suggested.size(), 1);
        // Fires from the event loop, which runs inside the QTRY_VERIFY below; the waiting
        // coroutine then resumes and finishes the save.
        QTimer::singleShot(0, &gate, &Gate::opened);
        QTRY_VERIFY(!page.preview->saving());
        // The button has to come back after success, cancelling and failure alike, so that the
        // user can try again.
        QVERIFY(button->isVisible() && button->isEnabled());
        QCOMPARE(page.snack(), snack);
        // The suggested name is the base name only.
        QCOMPARE(dialogs.suggested, QStringList{"report.pdf"});
        // Only this answer yields a path, so only then is there a file whose content can be
        // compared.
        if (answer == u"save") {
            QFile saved(dialogs.folder.filePath(QStringLiteral("saved.bin")));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), QByteArray("bytes"));
        }
    }

    void backCloses() {
        Page page(QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("x"));
        // One push gives a depth of 2, as the navigator counts a level below the preview; going
        // back must leave that level at 1.
        QCOMPARE(page.navigator->depth(), 2);
        QTest::mouseClick(page.find<QPushButton>("preview-back"), Qt::LeftButton);
        QTRY_COMPARE(page.navigator->depth(), 1);
    }

    // Saves one picture for each theme, language and view: 2 × 2 × 6 = 24 files. The checks only
    // require that a view was chosen and the file was written; what the pictures look like is not
    // compared.
    void screenshots() {
        // The target folder can be set through the environment; otherwise the pictures go to the
        // system's temporary folder.
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        QString lines;
        // The first arg() fills both places marked %1 and the second fills %2, so i = 2 gives
        // "2,Item 2,34". The text case appends 100,001 more letters to these lines, which pushes
        // it over the limit and brings the note into the picture.
        for (int i = 1; i <= 40; ++i) lines += QStringLiteral("%1,Item %1,%2\n").arg(i).arg(i * 17);
        const QList<std::tuple<QString, QString, QByteArray>> cases{
            {QStringLiteral("image"), QStringLiteral("image/png"), png(320, 200)},
            {QStringLiteral("pdf"), QStringLiteral("application/pdf"), onePagePdf()},
            {QStringLiteral("text"), QStringLiteral("text/csv"), lines.toUtf8() + QByteArray(100'001, 'x')},
            {QStringLiteral("unsupported"), QStringLiteral("application/zip"), QByteArray("PK")},
            {QStringLiteral("failed"), QStringLiteral("image/png"), QByteArray("nope")},
            {QStringLiteral("media"), QStringLiteral("video/mp4"), QByteArray("no video")},
        };
        for (bool dark : {false, true}) {
            // Installed before the pages of this round are built, so that they are created with
            // the theme they are saved under.
            AppTheme::install(dark);
            for (bool arabic : {false, true}) {
                for (const auto &[face, mime, bytes] : cases) {
                    Page page(QStringLiteral("Quarterly plan for the northern region offices.") + face, mime, bytes,
                              arabic);
                    QTRY_VERIFY(!page.preview->view().isEmpty());
                    // PDF pages and the media player get more time to settle before the picture is
                    // taken; for the other views a short wait is enough.
                    QTest::qWait(face == u"pdf" || face == u"media" ? 400 : 30);
                    // The dark Arabic PDF, for example, becomes
                    // attachment_preview_pdf_ar_dark.png; light pictures carry no suffix.
                    const QString name = QStringLiteral("/attachment_preview_%1_%2%3.png")
                                             .arg(face, arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                                  dark ? QStringLiteral("_dark") : QString());
                    QVERIFY(page.navigator->grab().save(dir + name));
                }
            }
        }
        // Goes back to the light theme that initTestCase installed.
        AppTheme::install(false);
    }
};

// Supplies main() with an application object and runs the private slots. The moc file is included
// below because classes with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TestAttachmentPreview)
#include "tst_attachment_preview.moc"
