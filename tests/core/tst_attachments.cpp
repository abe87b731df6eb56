// Picking and saving attachment files, with the dialogs answered by the test.
#include "support/service_fixture.h"

#include "zentaro/core/attachments.h"
#include "zentaro/core/errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zentaro;
using testing::await;

namespace {

// Dialogs that answer with what the test set up, and note what they were asked.
struct ScriptedDialogs : platform::FileDialogs {
    // Good for one pick, because take() empties it. While it is unset, a pick looks like a
    // cancelled dialog.
    std::optional<platform::PickedFile> answer;
    std::optional<QString> savePath;
    // When set, every dialog throws it, and it stays set. It wins over an answer that is also
    // there.
    std::optional<platform::PickerError> error;
    QStringList extensions;
    std::optional<platform::PictureRequest> pictureRequest;
    std::optional<bool> videoCamera;
    QStringList suggestedNames;

    QCoro::Task<std::optional<platform::PickedFile>> openFile(QStringList offered) override {
        // The request is noted before take(), so a test can see what was asked even when the
        // dialog then throws.
        extensions = offered;
        co_return take();
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickPicture(platform::PictureRequest request) override {
        pictureRequest = request;
        co_return take();
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickVideo(bool camera) override {
        videoCamera = camera;
        co_return take();
    }
    QCoro::Task<std::optional<QString>> saveFile(QString suggested) override {
        suggestedNames.append(suggested);
        // Saving does not go through take(), so savePath stays set and a test can open the written
        // file through it afterwards.
        if (error) throw *error;
        co_return std::optional<QString>(savePath);   // a copy: QCoro moves from an lvalue
    }

    std::optional<platform::PickedFile> take() {
        if (error) throw *error;
        // A plain move would leave the optional engaged with a moved-from file inside; the
        // exchange really empties it.
        return std::exchange(answer, std::nullopt);
    }
};

// Content of `size` bytes whose platform length is `length`.
platform::PickedFile bytesFile(qint64 size, std::optional<qint64> length, const QString &name = QStringLiteral("a.pdf")) {
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(QByteArray(size, 'x'));
    // The content is handed over already open, as a picked file is, so the code under test only
    // has to read it.
    buffer->open(QIODevice::ReadOnly);
    return platform::PickedFile{name, buffer, length};
}

enum class Picker { File, Photo, Video };

QCoro::Task<std::optional<PickedAttachment>> pickWith(AttachmentFiles &files, Picker picker) {
    switch (picker) {
    case Picker::File: return files.pick();
    case Picker::Photo: return files.pickPhoto();
    case Picker::Video: return files.pickVideo();
    }
    // Each Picker value returns inside the switch; this line only gives the function a result on
    // every path.
    return files.pick();
}

using testing::formatFailure;

} // namespace

class TestAttachments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every picker reads the whole file between 1 and 26,214,400 bytes and refuses the rest.
    void sizeLimits_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("failure");
        QTest::newRow("an empty file is refused") << qint64(0) << QStringLiteral("file_size");
        QTest::newRow("one byte is enough") << qint64(1) << QString();
        // 26,214,400 is 25 * 1024 * 1024 bytes. This row and the next stand on either side of the
        // limit, so a comparison that is off by one fails one of them.
        QTest::newRow("exactly the limit is accepted") << qint64(26'214'400) << QString();
        QTest::newRow("one byte over the limit is refused") << qint64(26'214'401) << QStringLiteral("file_size");
    }
    void sizeLimits() {
        QFETCH(qint64, size);
        QFETCH(QString, failure);
        // A real file on disk, as the desktop's dialog hands it over.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        {
            // The inner block closes the file before it is opened again for reading. resize()
            // gives it its length without building 25 MB of content in memory.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            if (size > 0) QVERIFY(out.resize(size));
        }
        for (Picker picker : {Picker::File, Picker::Photo, Picker::Video}) {
            ScriptedDialogs dialogs;
            // Every round opens the file anew, because the picker closes the device it was given.
            auto file = std::make_shared<QFile>(path);
            QVERIFY(file->open(QIODevice::ReadOnly));
            dialogs.answer = platform::PickedFile{QStringLiteral("report.pdf"), file, file->size()};
            AttachmentFiles files(&dialogs);
            if (failure.isEmpty()) {
                const auto picked = await(pickWith(files, picker));
                QVERIFY(picked);
                QCOMPARE(picked->name, QStringLiteral("report.pdf"));
                QCOMPARE(picked->data.size(), size);
            } else {
                QCOMPARE(formatFailure(pickWith(files, picker)), failure);
            }
            // The device must be closed after a refusal as well as after a success. The test keeps
            // its own shared pointer so that it can still look.
            QVERIFY(!file->isOpen());
        }
    }

    // The length the platform reports is checked before reading, and the bytes again while
    // reading, so a file that is not what its length said never gets past the limit.
    void damagedLengths_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("length");   // -1: the platform cannot tell
        QTest::addColumn<qint64>("expected"); // -1: refused with "file_size"
        QTest::newRow("unknown length is refused") << qint64(10) << qint64(-1) << qint64(-1);
        // The reported 10 passes the first check, so only counting the bytes during the read can
        // stop this one.
        QTest::newRow("file that grew past the limit while read is refused")
            << qint64(26'214'401) << qint64(10) << qint64(-1);
        // The reported length is a first check and not a read limit: all 5000 bytes come back, not
        // the first 10.
        QTest::newRow("file that grew but stays within the limit is read whole")
            << qint64(5000) << qint64(10) << qint64(5000);
        QTest::newRow("file that became empty is refused") << qint64(0) << qint64(10) << qint64(-1);
        // The content is only 5 bytes and would pass by itself, so the refusal has to come from
        // the reported length.
        QTest::newRow("length over the limit is refused before reading") << qint64(5) << qint64(26'214'401) << qint64(-1);
    }
    void damagedLengths() {
        QFETCH(qint64, size);
        QFETCH(qint64, length);
        QFETCH(qint64, expected);
        ScriptedDialogs dialogs;
        // The -1 of the table becomes an empty optional, which is how a platform says it cannot
        // tell the length.
        dialogs.answer = bytesFile(size, length < 0 ? std::nullopt : std::optional<qint64>(length));
        AttachmentFiles files(&dialogs);
        if (expected < 0) {
            QCOMPARE(formatFailure(files.pick()), QStringLiteral("file_size"));
        } else {
            const auto picked = await(files.pick());
            QVERIFY(picked);
            QCOMPARE(picked->data.size(), expected);
        }
    }

    void pickersAskWhatTheyShould() {
        ScriptedDialogs dialogs;
        AttachmentFiles files(&dialogs);
        dialogs.answer = bytesFile(3, 3);
        QVERIFY(await(files.pick()));
        QCOMPARE(dialogs.extensions,
                 (QStringList{"pdf", "png", "jpg", "jpeg", "txt", "csv", "docx", "xlsx", "pptx", "m4a", "mp4", "mov"}));

        // The previous pick used up its answer, so each pick needs a new one.
        dialogs.answer = bytesFile(3, 3, QStringLiteral("cam.jpg"));
        const auto photo = await(files.pickPhoto(true));
        QVERIFY(photo);
        QCOMPARE(photo->name, QStringLiteral("cam.jpg"));
        QVERIFY(dialogs.pictureRequest);
        QVERIFY(dialogs.pictureRequest->camera);
        // The caller only asked for the camera; the size and quality limits must be added on the
        // way to the dialog.
        QCOMPARE(dialogs.pictureRequest->maxSide, 2560);
        QCOMPARE(dialogs.pictureRequest->quality, 90);

        dialogs.answer = bytesFile(3, 3);
        QVERIFY(await(files.pickVideo(false)));
        // Comparing with a filled optional tells "asked without the camera" from "never asked".
        QCOMPARE(dialogs.videoCamera, std::optional<bool>(false));
    }

    void cancellingGivesNothing() {
        ScriptedDialogs dialogs;
        AttachmentFiles files(&dialogs);
        // No answer is set, so each dialog returns nothing. A cancel is an ordinary result here,
        // an empty optional or false, and not an exception.
        QVERIFY(!await(files.pick()));
        QVERIFY(!await(files.pickPhoto()));
        QVERIFY(!await(files.pickVideo()));
        QCOMPARE(await(files.save(QStringLiteral("a.txt"), "abc")), false);
    }

    void pickerErrorsPassOnUnchanged() {
        ScriptedDialogs dialogs;
        dialogs.error = platform::PickerError(QStringLiteral("no_camera"));
        AttachmentFiles files(&dialogs);
        // The dialog's own error type has to arrive with its code intact, so that a caller can
        // tell a missing camera from a file of the wrong size.
        const auto error = testing::failureOf<platform::PickerError>(files.pickPhoto(true));
        QVERIFY(error);
        QCOMPARE(error->code, QStringLiteral("no_camera"));
    }

    // A name from another person only suggests a file name; it never picks the folder.
    void saveSuggestsTheBaseName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("plain name is kept") << QStringLiteral("Q3 report.pdf") << QStringLiteral("Q3 report.pdf");
        QTest::newRow("parent folders are cut") << QStringLiteral("../../.bashrc") << QStringLiteral(".bashrc");
        QTest::newRow("absolute path is cut") << QStringLiteral("/etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("backslash folders are cut") << QStringLiteral("..\\..\\Startup\\run.bat") << QStringLiteral("run.bat");
        // There is no slash in this name, so the colon has to count as a separator too.
        QTest::newRow("drive prefix is cut") << QStringLiteral("C:evil.exe") << QStringLiteral("evil.exe");
        // What is left after the slash is "..", which names a folder and not a file, so the
        // suggestion is empty.
        QTest::newRow("dot-dot alone suggests nothing") << QStringLiteral("a/..") << QString();
        QTest::newRow("trailing slash suggests nothing") << QStringLiteral("folder/") << QString();
    }
    void saveSuggestsTheBaseName() {
        QFETCH(QString, name);
        QFETCH(QString, suggested);
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        // The path the dialog returns decides where the bytes go. It is the same for every row,
        // whatever name was suggested.
        dialogs.savePath = dir.filePath(QStringLiteral("chosen.bin"));
        AttachmentFiles files(&dialogs);
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end: 2 control bytes and 7 letters make 9.
        const QByteArray data("\x00\x01payload", 9);
        QVERIFY(await(files.save(name, data)));
        QCOMPARE(dialogs.suggestedNames, QStringList{suggested});
        QFile written(*dialogs.savePath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), data);
    }

    void failedWritePassesOn() {
        QTemporaryDir dir;
        ScriptedDialogs dialogs;
        // The parent folder does not exist and saving must not create it, so opening the file for
        // writing fails.
        dialogs.savePath = dir.filePath(QStringLiteral("no-such-folder/out.txt"));
        AttachmentFiles files(&dialogs);
        const auto error = testing::failureOf<PlatformError>(files.save(QStringLiteral("out.txt"), "abc"));
        QVERIFY(error);
        QVERIFY(!QFile::exists(*dialogs.savePath));
    }

    // The picture picker hands over a large picture scaled to at most 2560 on a side, and a
    // small one as it is.
    void pictureScaling_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("expected");
        // The longer side sets the factor: 2560 / 4000 = 0.64, and 3000 * 0.64 = 1920. In the next
        // row 1000 * 2560 / 3000 = 853.3, which gives 853.
        QTest::newRow("wide photo scales to 2560 wide") << QSize(4000, 3000) << QStringLiteral("wide.jpg") << QSize(2560, 1920);
        QTest::newRow("tall png scales to 2560 high") << QSize(1000, 3000) << QStringLiteral("tall.png") << QSize(853, 2560);
        QTest::newRow("photo within the limit is unchanged") << QSize(2560, 100) << QStringLiteral("fits.jpg") << QSize(2560, 100);
    }
    void pictureScaling() {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));

        const platform::PickedFile picked = platform::pictureFromFile(path, platform::PictureRequest{});
        QCOMPARE(picked.name, name);
        // The length must be known, because a pick with an unknown length is refused.
        QVERIFY(picked.length);
        const QByteArray bytes = picked.content->readAll();
        QCOMPARE(bytes.size(), *picked.length);
        QImage decoded;
        QVERIFY(decoded.loadFromData(bytes));
        QCOMPARE(decoded.size(), expected);
        // A picture that already fits must keep its exact bytes. Decoding and saving a JPEG again
        // would give the same size but different data.
        if (size == expected) {
            QFile original(path);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(bytes, original.readAll());
        }
    }

    // The desktop's own dialog, answered on the offscreen screen: a chosen file comes back with
    // its name and bytes, a cancelled one as nothing.
    void desktopDialog() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("hello");
        }
        auto answerDialog = [&](bool accept) {
            // The answer is queued before the pick starts, since the dialog opens only while the
            // test waits in the event loop. accept is captured by value because answerDialog has
            // returned by the time the timer fires; dir and path live until the end of the test.
            QTimer::singleShot(0, [&, accept] {
                // The timer can fire before the dialog is on screen, so this waits until one is
                // visible.
                QVERIFY(QTest::qWaitFor([] {
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (qobject_cast<QFileDialog *>(w) && w->isVisible()) return true;
                    return false;
                }));
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    auto *dialog = qobject_cast<QFileDialog *>(w);
                    // A dialog that is hidden, such as one closed earlier, may still be in the
                    // list and must not be answered.
                    if (!dialog || !dialog->isVisible()) continue;
                    if (accept) {
                        dialog->setDirectory(dir.path());
                        dialog->selectFile(path);
                        // QFileDialog makes accept() protected, so it is called by name through
                        // the meta-object system.
                        QMetaObject::invokeMethod(dialog, "accept");
                    } else {
                        dialog->reject();
                    }
                }
            });
        };
        // Built without scripted dialogs, so the pick opens a real QFileDialog.
        AttachmentFiles files;
        answerDialog(true);
        const auto picked = await(files.pick());
        QVERIFY(picked);
        QCOMPARE(picked->name, QStringLiteral("notes.txt"));
        QCOMPARE(picked->data, QByteArray("hello"));

        answerDialog(false);
        QVERIFY(!await(files.pick()));
    }
};

QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
