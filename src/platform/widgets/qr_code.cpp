/*
 * Encodes a text into a grid of dark and light modules with libqrencode and paints that grid in
 * black on white. The view encodes once, in its constructor, and each paint event hands the kept
 * matrix to paintQr(), which takes any painter. A refused text travels on as an empty optional, so
 * painting leaves the white square and moduleRect() gives a null rectangle.
 */
#include "platform/widgets/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace platform {

std::optional<QrMatrix> encodeQr(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 asks for the smallest version that holds the text; case is kept.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QrMatrix matrix;
    matrix.side = code->width;
    matrix.modules.resize(qsizetype(code->width) * code->width);
    // Only the lowest bit of an encoder byte tells dark from light; the other bits carry details
    // about the module's role.
    for (qsizetype i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrCodeView::QrCodeView(const QString &text, int size, int margin, QWidget *parent)
    : QWidget(parent), _matrix(encodeQr(text)), _size(size), _margin(margin) {
    setFixedSize(size, size);
    // The code is read by cameras: it stays the same in right-to-left screens.
    setLayoutDirection(Qt::LeftToRight);
}

// Reads _matrix unchecked, so the caller must know there is one, as moduleRect() does. With size
// 290, margin 40 and 21 modules, inner is 210 and edges 0, 1 and 21 lie at 40, 50 and 250.
double QrCodeView::edge(int index) const {
    const double inner = _size - 2.0 * _margin;
    return _margin + inner * index / _matrix->side;
}

QRectF QrCodeView::moduleRect(int row, int column) const {
    if (!_matrix) return {};
    return QRectF(QPointF(edge(column), edge(row)), QPointF(edge(column + 1), edge(row + 1)));
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintQr(p, _matrix, _size, _margin, devicePixelRatioF());
}

void paintQr(QPainter &painter, const std::optional<QrMatrix> &matrix, int size, int margin, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // In device pixels from here on.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    const int whole = int(std::lround(size * ratio));
    painter.fillRect(QRect(0, 0, whole, whole), Qt::white);
    if (matrix && matrix->side > 0) {
        const double inner = size - 2.0 * margin;
        // With size 100, margin 10, 21 modules and ratio 1 the first edges are 10, 14, 18 and 21,
        // so modules are 4, 4 and 3 pixels wide.
        auto edge = [&](int i) { return int(std::lround((margin + inner * i / matrix->side) * ratio)); };
        for (int row = 0; row < matrix->side; ++row) {
            const int top = edge(row);
            const int bottom = edge(row + 1);
            for (int column = 0; column < matrix->side; ++column)
                if (matrix->dark(row, column)) {
                    const int left = edge(column);
                    painter.fillRect(QRect(left, top, edge(column + 1) - left, bottom - top), Qt::black);
                }
        }
    }
    painter.restore();
}

} // namespace platform
