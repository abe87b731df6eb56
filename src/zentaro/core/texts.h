#pragma once

#include <QString>

namespace zentaro {

// Picks a screen text in the user's language; every text exists in English and Arabic at its
// place of use.
inline QString t(bool arabic, const QString &english, const QString &arabicText) {
    return arabic ? arabicText : english;
}

} // namespace zentaro
