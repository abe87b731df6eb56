// The application library's entry: the host calls korvane_app_main once, with its window.
#include "platform/engine.h"
#include "platform/quiet.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT void korvane_app_main(const platform::EngineContext &context) {
    platform::silenceQtMessages();
    QWidget *window = context.window;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *placeholder = new QLabel(QStringLiteral("Korvane"), window);
    placeholder->setObjectName(QStringLiteral("root-placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder);
}
