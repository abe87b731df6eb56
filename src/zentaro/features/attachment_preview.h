#pragma once

// How attached files are named, drawn and opened: the MIME type of a file name, the badge of a
// file's type, the card of an attached file, and the full-window preview of a file in memory.
// None of them talks to the service: the caller hands over the bytes.

#include "zentaro/core/attachments.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPainter;
class QToolButton;

namespace zentaro {

// The type a file gets from its name alone: its last dot-separated part, lower-cased.
QString attachmentMime(const QString &name);

// The small tile that stands for a file's type.
class FileBadge : public QWidget {
    Q_OBJECT

public:
    enum class Mark { Label, Microphone, VideoCamera };
    static constexpr int kSide = 44;

    FileBadge(QString name, QString mime, QWidget *parent = nullptr);

    // The name's last dot-separated part in upper case; "FILE" when that is longer than 4.
    static QString label(const QString &name);
    static QColor color(const QString &mime);
    static Mark mark(const QString &mime);
    // Draws the badge into box (also used by painted lists).
    static void paint(QPainter &painter, const QRectF &box, const QString &name, const QString &mime);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name, _mime;
};

// The tappable tile of one attached file: badge, name (two lines at most) and size.
class AttachmentCard : public QAbstractButton {
    Q_OBJECT

public:
    // Without onTap the card is inert (disabled).
    AttachmentCard(QString name, QString mime, qint64 size, QColor color, std::function<void()> onTap,
                   QWidget *parent = nullptr);

    // size / 1024 / 1024 with two decimals and " MB".
    static QString sizeText(qint64 size);
    // The card's height for a width, and its drawing; shared with painted lists.
    static int heightFor(const QFont &font, int width, const QString &name);
    static void paint(QPainter &painter, const QRect &box, const QFont &font, const QString &name,
                      const QString &mime, qint64 size, const QColor &color, Qt::LayoutDirection direction);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name, _mime;
    qint64 _size;
    QColor _color;
    std::function<void()> _onTap;
};

// The full-window page of a file held in memory, with "Save a copy". Push it on a navigator;
// it closes by the ordinary back action.
class AttachmentPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kTextLimit = 100'000;

    AttachmentPreview(QString name, QString mime, QByteArray bytes, AttachmentFiles files, bool arabic,
                      QWidget *parent = nullptr);

    // Saves through the files' save dialog; nothing while a save runs. Never fails.
    QCoro::Task<void> save();

    bool saving() const { return _saving; }
    QString documentKey() const { return _documentKey; }
    // The body's kind: "media", "pdf", "image", "text", "unsupported" or "failed".
    QString view() const { return _view; }

Q_SIGNALS:
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *content();
    QWidget *unavailable(bool unsupported);
    QWidget *pdfViewer();
    QWidget *imageViewer();
    QWidget *textViewer();
    void showFailure();
    void leave();
    void refreshSaveButton();

    const QString _name;
    const QString _mime;
    const QByteArray _bytes;
    AttachmentFiles _files;
    const bool _arabic;
    const QString _documentKey;
    bool _saving = false;
    QString _view;

    QWidget *_body = nullptr;
    QWidget *_current = nullptr;
    QToolButton *_saveButton = nullptr;
    QWidget *_saveRing = nullptr;
};

} // namespace zentaro
