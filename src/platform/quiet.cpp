#include "platform/quiet.h"

#include <QtGlobal>

namespace platform {

namespace {
void discard(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

void silenceQtMessages() { qInstallMessageHandler(discard); }

} // namespace platform
