#pragma once

// The kit's own few texts, in the language of the screen they appear on (right to left is
// Arabic).

#include <QString>
#include <QWidget>

namespace platform {

inline QString kitText(const QWidget *context, const QString &english, const QString &arabic) {
    return context && context->isRightToLeft() ? arabic : english;
}

} // namespace platform
