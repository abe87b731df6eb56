#pragma once

// Plain text in at most a given number of lines, the last one cut with an ellipsis. Never reads
// its text as rich text, so a name from the service shows exactly as it is written.

#include <QWidget>

namespace platform {

class ClampedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ClampedLabel(int maxLines, QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    void setAlignment(Qt::Alignment alignment);
    // The lines as drawn at the current width, the last one possibly cut.
    QStringList shownLines() const { return lines(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStringList lines(int width) const;

    QString _text;
    int _maxLines;
    Qt::Alignment _alignment = Qt::AlignLeading | Qt::AlignTop;
};

} // namespace platform
