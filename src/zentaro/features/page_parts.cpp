#include "zentaro/features/page_parts.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro::pages {

AppBar addAppBar(QWidget *page, QVBoxLayout *layout, const QString &backKey, const QString &titleKey,
                 const QString &title, bool arabic, int endMargin) {
    AppBar bar;
    bar.frame = new QFrame(page);
    bar.frame->setObjectName(QStringLiteral("app-bar"));
    bar.row = new QHBoxLayout(bar.frame);
    bar.row->setContentsMargins(8, 8, endMargin, 8);
    bar.back = new QPushButton(arabic ? QStringLiteral("→") : QStringLiteral("←"), bar.frame);
    bar.back->setObjectName(backKey);
    AppTheme::setButtonKind(bar.back, ButtonKind::Text);
    bar.back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    bar.title = new QLabel(title, bar.frame);
    if (!titleKey.isEmpty()) bar.title->setObjectName(titleKey);
    bar.title->setTextFormat(Qt::PlainText);
    bar.title->setProperty("role", QByteArray("titleLarge"));
    bar.row->addWidget(bar.back);
    bar.row->addWidget(bar.title, 1);
    layout->addWidget(bar.frame);
    return bar;
}

QLabel *plainLabel(QWidget *parent, const QString &key, const QString &text, const char *tone) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (tone) label->setProperty("tone", QByteArray(tone));
    return label;
}

QProgressBar *progressLine(QWidget *parent, const QString &key) {
    auto *progress = new QProgressBar(parent);
    progress->setObjectName(key);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(4);
    return progress;
}

void showError(QLabel *line, const std::optional<QString> &error) {
    line->setText(error.value_or(QString()));
    line->setVisible(error.has_value());
}

bool isBackKey(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_Escape || key == Qt::Key_Back || (key == Qt::Key_Left && modifiers == Qt::AltModifier);
}

bool leaveOnBackKey(QKeyEvent *event, const std::function<void()> &leave) {
    if (!isBackKey(event->key(), event->modifiers())) return false;
    leave();
    event->accept();
    return true;
}

} // namespace zentaro::pages
