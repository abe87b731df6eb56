#pragma once

// A QR code painter: the standard code of a text (its UTF-8 bytes, error correction level L,
// the smallest version that holds it) drawn as black square modules without gaps on white,
// with a blank margin on every side. A text the encoder refuses (too long) draws the white
// square alone.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainter;

#include <optional>

namespace platform {

// The modules of a code, row by row: true is dark.
struct QrMatrix {
    int side = 0;
    QVector<bool> modules;
    bool dark(int row, int column) const { return modules[row * side + column]; }
};

// The encoder's matrix of text, or none when it refuses the text.
std::optional<QrMatrix> encodeQr(const QString &text);

// Paints the code on white into the square (0, 0, size, size) of painter, whose device has
// devicePixelRatio: module edges fall on whole device pixels (each at its rounded cumulative
// place), so neighbouring modules touch with no seam at any ratio.
void paintQr(QPainter &painter, const std::optional<QrMatrix> &matrix, int size, int margin, qreal devicePixelRatio);

class QrCodeView : public QWidget {
    Q_OBJECT

public:
    // size: the whole square; margin: the blank band inside it, both in logical pixels.
    QrCodeView(const QString &text, int size, int margin, QWidget *parent = nullptr);

    const std::optional<QrMatrix> &matrix() const { return _matrix; }
    int margin() const { return _margin; }
    // The square of module (row, column) in widget coordinates.
    QRectF moduleRect(int row, int column) const;

    QSize sizeHint() const override { return {_size, _size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double edge(int index) const;

    std::optional<QrMatrix> _matrix;
    int _size;
    int _margin;
};

} // namespace platform
