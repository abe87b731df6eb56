#pragma once

#include <QDir>
#include <QString>

namespace testing {

// The folder tests write their shots and files to, made when missing.
inline QString testOutput() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

} // namespace testing
