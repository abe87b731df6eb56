// Message files: GET "files/<message id>" (one-to-one) and GET "groups/<group id>/files/<message
// id>" answer {"data": base64, "name", "mime"} for the demo attachments below, and the answers
// a client must refuse.
#include "devservice/attachment_files.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <memory>

namespace devservice {

namespace {

// A few demo files are built when the service starts, held by message id, and served by one
// handler behind both the one-to-one and the group route. The handler checks the session, then two
// ids with fixed answers meant to be refused by a client, and then looks in the hash or answers
// 404. Bytes are stored raw and turned into base64 for each answer. Files added later go into the
// same hash, so they are served in the same way.
struct DemoFile {
    QString name;
    QString mime;
    QByteArray bytes;
};

const QString kStateName = QStringLiteral("devservice-attachment-files");

// Lives as a child of its service, so that each service of a test has its own files.
class Files : public QObject {
public:
    explicit Files(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, DemoFile> files;   // message id -> file
};

// Finds the holder by its object name and dereferences it directly, so addAttachmentFiles must
// have run on this service.
Files &filesOf(DevService &s) {
    return *static_cast<Files *>(s.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

// A one-page PDF written by hand with the standard Helvetica font, so that the service needs
// no fonts of its own (it runs without a GUI application).
QByteArray demoPdf() {
    // Td moves the start of the text, measured from the bottom left of the page, and "16 TL" sets
    // the line distance that each T* then moves down.
    const QByteArray text = "BT /F1 28 Tf 56 760 Td (Quarterly plan) Tj ET\n"
                            "BT /F1 12 Tf 56 720 Td 16 TL (1. Open the northern office.) Tj T* "
                            "(2. Hire two engineers.) Tj T* (3. Review the budget in June.) Tj ET\n";
    // An object's number is its place in this list plus one, and references such as "4 0 R" rely
    // on that, so reordering means renumbering. The stream length is computed, so the text can
    // change freely.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, because the table needs the byte where it begins.
        // The first is 9, the length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Six entries for five objects: entry 0 is the head of the free list that the format requires.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Entries must be exactly 20 bytes long, hence the padding to ten digits and the space before
    // the line break. The first becomes "0000000009 00000 n ".
    for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray demoPhoto() {
    QImage image(640, 420, QImage::Format_RGB32);
    image.fill(QColor(0xDDE8E4));
    // Only shapes are drawn, no text, so the painting needs no fonts.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor shirts[] = {QColor(0x2F8F83), QColor(0x913768), QColor(0x376EAA)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(shirts[i]);
        // Three figures 180 pixels apart. The body reaches down to 450 and is cut off by the
        // image's edge at 420; the head drawn after it shares its centre line.
        p.drawEllipse(QRectF(70 + i * 180, 250, 140, 200));
        p.setBrush(QColor(0xE0B08A));
        p.drawEllipse(QRectF(100 + i * 180, 150, 80, 96));
    }
    // Painting has to finish before the image is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A resource that cannot be opened gives empty bytes without an error, and would then be served
// like an empty file.
QByteArray resource(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Answer fileAnswer(const DemoFile &file) {
    return Answer::ok(QJsonObject{{QStringLiteral("data"), QString::fromLatin1(file.bytes.toBase64())},
                                  {QStringLiteral("name"), file.name},
                                  {QStringLiteral("mime"), file.mime}});
}

void addAttachmentFiles(DevService &service) {
    DevService *s = &service;
    // Points to the hash itself, not to an element, so it stays valid when files are added later.
    // The service owns the object around it.
    QHash<QString, DemoFile> *files = &(new Files(s))->files;
    files->insert(QStringLiteral("msg-demo-voice"),
                  {QStringLiteral("voice-note.m4a"), QStringLiteral("audio/mp4"), resource(QStringLiteral(":/devservice/voice-note.m4a"))});
    files->insert(QStringLiteral("msg-demo-plan"),
                  {QStringLiteral("Quarterly plan.pdf"), QStringLiteral("application/pdf"), demoPdf()});
    files->insert(QStringLiteral("msg-demo-photo"), {QStringLiteral("Team photo.png"), QStringLiteral("image/png"), demoPhoto()});
    files->insert(QStringLiteral("msg-demo-notes"),
                  {QStringLiteral("notes.txt"), QStringLiteral("text/plain"),
                   QByteArray("Meeting notes\n\n- Budget review moves to June.\n- مراجعة الميزانية في يونيو.\n")});
    // Present in the hash with no bytes, so the answer is a success with empty data, not a 404.
    files->insert(QStringLiteral("msg-demo-empty"), {QStringLiteral("empty.txt"), QStringLiteral("text/plain"), {}});

    auto answer = [s, files](Request &r) {
        if (!s->signedIn(r)) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString id = r.params.value(QStringLiteral("id"));
        // Checked before the hash, so a file added under this id, or under the broken one below,
        // is not served.
        if (id == u"msg-demo-oversized") {
            // One base64 character more than 25 MiB can take: refused before decoding.
            Answer a;
            // 26,214,400 bytes encode to 34,952,536 characters, and the extra "=" makes one more.
            a.raw = QByteArray(R"({"data":")") + QByteArray(26'214'400, 'a').toBase64() + QByteArray(R"(=","name":"big.bin","mime":"application/octet-stream"})");
            a.headers = {{"Content-Type", "application/json"}};
            return a;
        }
        // The JSON is well formed but the data is not: spaces and "!" are outside the base64
        // alphabet.
        if (id == u"msg-demo-broken")
            return Answer::ok(QJsonObject{{QStringLiteral("data"), QStringLiteral("not base64!")},
                                          {QStringLiteral("name"), QStringLiteral("broken.txt")},
                                          {QStringLiteral("mime"), QStringLiteral("text/plain")}});
        const auto it = files->constFind(id);
        if (it == files->constEnd()) return Answer::fail(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
        return fileAnswer(*it);
    };
    s->route(QStringLiteral("GET"), QStringLiteral("files/{id}"), answer);
    s->route(QStringLiteral("GET"), QStringLiteral("groups/{group}/files/{id}"), answer);
}

// Its initializer registers the module at program start.
const bool added = addModule(&addAttachmentFiles);

} // namespace

void addFile(DevService &service, const QString &messageId, const QString &name, const QString &mime,
             const QByteArray &bytes) {
    // Replaces any file already held for the message, the demo ones included.
    filesOf(service).files.insert(messageId, DemoFile{name, mime, bytes});
}

} // namespace devservice
