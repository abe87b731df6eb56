#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace platform {

// Resumes a waiting coroutine from the event loop rather than from inside the code that
// completed what it waited for, so that code finishes first and may free what it likes.
inline void resumeLater(std::coroutine_handle<> waiting) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace platform
