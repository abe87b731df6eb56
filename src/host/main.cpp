// The desktop host: opens the main window and starts the application library inside it.
#include "platform/channels/messenger.h"
#include "platform/deep_links.h"
#include "platform/engine.h"
#include "platform/links_channel.h"
#include "platform/quiet.h"
#include "platform/taskbar_badge.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QWidget>

namespace {

constexpr int kLeft = 10;
constexpr int kTop = 10;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

} // namespace

int main(int argc, char *argv[]) {
    platform::silenceQtMessages();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setDesktopFileName(QStringLiteral("korvane"));

    // A running instance of the same service takes this start (and its links) over.
    const QStringList startArguments = QCoreApplication::arguments().mid(1);
    if (platform::DeepLinks::handOff(startArguments, QStringLiteral(KORVANE_API_BASE))) return 0;

    // The library lies in data/ beside the executable; the working folder is never searched, so a
    // start from another folder (a join link opens the program from anywhere) cannot load a
    // library that lies there.
    const QString libraryPath =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    QLibrary library(libraryPath);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) return 1;
    auto entry = reinterpret_cast<platform::EntryPoint>(library.resolve(platform::kEntryPointName));
    if (!entry) return 1;

    // Outlives the window: the library's screens may still send while the window frees them.
    platform::channels::Messenger messenger;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvane"));
    // Logical pixels: Qt scales them by the screen's device pixel ratio itself. The outer size
    // includes the frame, which the window manager adds around the client area.
    window.move(kLeft, kTop);
    window.resize(kWidth, kHeight);

    // The badge channel is served before the library can call it, and freed before the badge.
    platform::TaskbarBadge badge(&window);
    platform::channels::MethodChannel badgeChannel(messenger.host(), platform::kBadgeChannel);
    badgeChannel.setHandler([&badge](const platform::channels::MethodCall &call, platform::channels::MethodReply reply) {
        platform::handleBadgeCall(call, reply, badge);
    });
    platform::channels::MethodChannel linksChannel(messenger.host(), platform::kLinksChannel);
    linksChannel.setHandler([](const platform::channels::MethodCall &call, platform::channels::MethodReply reply) {
        platform::handleLinksCall(call, std::move(reply));
    });

    platform::EngineContext context;
    context.window = &window;
    context.messenger = &messenger.app();
    context.arguments = startArguments;
    entry(context);

    window.show();
    return QApplication::exec();
}
