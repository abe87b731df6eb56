#include "zentaro/features/group_page_parts.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro::groupPages {

QPushButton *addAppBar(QWidget *page, QVBoxLayout *layout, const QString &key, const QString &title, bool arabic) {
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("app-bar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    auto *back = new QPushButton(arabic ? QStringLiteral("→") : QStringLiteral("←"), bar);
    back->setObjectName(key + QStringLiteral("-back"));
    AppTheme::setButtonKind(back, ButtonKind::Text);
    back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    back->setAccessibleName(back->toolTip());
    QLabel *heading = plainLabel(bar, key + QStringLiteral("-title"), title);
    heading->setWordWrap(false);
    heading->setProperty("role", QByteArray("titleLarge"));
    row->addWidget(back);
    row->addWidget(heading, 1);
    layout->addWidget(bar);
    return back;
}

QVBoxLayout *centredColumn(QWidget *holder, int maxWidth) {
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(maxWidth);
    // The column takes nearly all the room up to its width; the stretches share the rest.
    outer->addStretch(1);
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(12);
    return layout;
}

QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text, const char *tone) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (tone) label->setProperty("tone", QByteArray(tone));
    return label;
}

bool isBackKey(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Escape || key == Qt::Key_Back || (key == Qt::Key_Left && modifiers == Qt::AltModifier);
}

} // namespace zentaro::groupPages
