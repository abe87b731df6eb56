#pragma once

// The brand: the wordmark ("Korvane" with the accent dot), the logo that frames it, and the
// brand icon (":/brand/korvane.svg" in the library's resources).

#include <QString>
#include <QWidget>

class QIcon;

namespace zentaro {

// The product word as a mark, size being its font size. Always left to right with the dot on
// the right; shrinks to fit its box and never grows. Read by assistive technology as "Korvane".
class BrandWordmark : public QWidget {
    Q_OBJECT

public:
    explicit BrandWordmark(double size, QWidget *parent = nullptr);

    double size() const { return _size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _size;
};

// BrandWordmark of size 32 centred in a box 150 wide and 44 high.
class BrandLogo : public QWidget {
    Q_OBJECT

public:
    explicit BrandLogo(QWidget *parent = nullptr);
    BrandWordmark *wordmark() const { return _wordmark; }

private:
    BrandWordmark *_wordmark;
};

// The brand icon, drawn by us.
QIcon brandIcon();
inline const QString kBrandIconPath = QStringLiteral(":/brand/korvane.svg");

} // namespace zentaro
