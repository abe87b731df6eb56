#pragma once

// A small pill with a count. The caller decides the text ("7", "99+"); an empty text hides the
// badge. Colours come from the palette (Highlight / HighlightedText) unless set, also from a
// style sheet: platform--CountBadge { qproperty-background: ...; qproperty-foreground: ...; }

#include <QColor>
#include <QWidget>

namespace platform {

class CountBadge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor background READ background WRITE setBackground)
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground)

public:
    explicit CountBadge(QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);

    QColor background() const;
    void setBackground(const QColor &color);
    QColor foreground() const;
    void setForeground(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString _text;
    QColor _background;
    QColor _foreground;
};

} // namespace platform
