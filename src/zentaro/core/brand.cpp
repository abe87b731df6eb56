#include "zentaro/core/brand.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand_colors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>

namespace zentaro {

namespace {

const QString kWord = QStringLiteral("Korvane");
constexpr double kDot = 6;
constexpr double kDotGap = 2;
constexpr double kDotDrop = 3;
constexpr double kLineHeight = 1.15;

QFont wordFont(double size) {
    QFont font;
    // Arial where the system has it; the bundled Noto Sans elsewhere.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Noto Sans")});
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.9);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The mark's natural size: the word's advance plus the dot, one line high.
QSizeF naturalSize(double size) {
    const QFontMetricsF metrics(wordFont(size));
    return {metrics.horizontalAdvance(kWord) + kDotGap + kDot, size * kLineHeight};
}

} // namespace

BrandWordmark::BrandWordmark(double size, QWidget *parent) : QWidget(parent), _size(size) {
    setObjectName(QStringLiteral("brand-wordmark"));
    // The mark never mirrors.
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(kWord);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize BrandWordmark::sizeHint() const {
    const QSizeF natural = naturalSize(_size);
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

QSize BrandWordmark::minimumSizeHint() const { return {1, 1}; }

void BrandWordmark::paintEvent(QPaintEvent *) {
    const QSizeF natural = naturalSize(_size);
    // Shrinks to fit, never grows, and sits in the middle of its box.
    const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate((width() - natural.width() * scale) / 2, (height() - natural.height() * scale) / 2);
    painter.scale(scale, scale);

    const QFont font = wordFont(_size);
    const QFontMetricsF metrics(font);
    // The glyphs sit in the middle of the 1.15 line, as the text layout would place them.
    const double baseline = (natural.height() - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    painter.setFont(font);
    painter.setPen(AppTheme::colors(this).primary);
    painter.drawText(QPointF(0, baseline), kWord);

    const double wordWidth = metrics.horizontalAdvance(kWord);
    painter.setPen(Qt::NoPen);
    painter.setBrush(BrandColors::of(this).accent);
    painter.drawEllipse(QRectF(wordWidth + kDotGap, kDotDrop, kDot, kDot));
}

BrandLogo::BrandLogo(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("brand-logo"));
    setFixedSize(150, 44);
    setLayoutDirection(Qt::LeftToRight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _wordmark = new BrandWordmark(32, this);
    layout->addWidget(_wordmark);
    setAccessibleName(kWord);
}

QIcon brandIcon() { return QIcon(kBrandIconPath); }

} // namespace zentaro
