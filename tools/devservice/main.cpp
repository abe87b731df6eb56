// The stand-in service as a program: korvane-devservice [--port N] [--large] [--demo-activity]
#include "devservice/devservice.h"
#include "devservice/direct_messages.h"
#include "devservice/groups.h"
#include "devservice/workspace.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    quint16 port = 8787;
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--port"));
    if (at >= 0 && at + 1 < args.size()) port = quint16(args.at(at + 1).toUInt());

    devservice::DevService service;
    // A company of 5,000 employees in 300 departments, each person with 5,000 conversations.
    if (args.contains(QStringLiteral("--large"))) devservice::workspace::seedLarge(service);
    // Omar writes into the group with the running voice session every 30 s.
    if (args.contains(QStringLiteral("--demo-activity"))) devservice::groups::startDemoActivity(service);
    // A colleague who reads and answers each one-to-one message a second later.
    if (args.contains(QStringLiteral("--demo-activity"))) devservice::direct::setDemoActivity(service, true);
    const quint16 bound = service.start(port);
    if (bound == 0) {
        std::fprintf(stderr, "korvane-devservice: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("korvane-devservice: %s\n", qPrintable(service.baseAddress()));
    std::fflush(stdout);
    return app.exec();
}
