// The deep-link source and the single-instance hand-off, with real second processes: this test
// program started again in its hand-off mode, and the real host program.
#include "platform/deep_links.h"
#include "zentaro/core/api.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <optional>

using platform::DeepLinks;

namespace {

const QString kLink = QStringLiteral("korvane://join?company=0123456789abcdef");

// A fresh UUID for each call gives each test its own socket name, so instances started by other
// tests cannot answer.
QString uniqueScope() { return QStringLiteral("https://links-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Runs this program again as a later start: "--hand-off <scope> <arguments…>".
int handOffFromAnotherProcess(const QString &scope, const QStringList &arguments,
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
    // Returns the child's own exit code, which main() sets to 0 for handed over and 1 for not. The
    // negative values mark failures of the run itself: -2 not started, -3 still running after 20
    // seconds, -4 crashed. A test expecting 1 therefore cannot be satisfied by a child that broke.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--hand-off"), scope} + arguments);
    if (!process.waitForStarted(10000)) return -2;
    // The first instance must go on serving while the second one waits.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
        process.kill();
        return -3;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -4;
}

// What a listening instance received. Activations are counted apart from links because a start
// without a link still activates the first instance.
struct Collected {
    QList<QUrl> links;
    int activations = 0;
};

} // namespace

class TestDeepLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linksIn_data();
    void linksIn();
    void firstStartKeepsItsOwnLinksUntilListened();
    void secondStartHandsItsLinkOver();
    void secondStartWithoutLinkStillEnds();
    void noRunningInstanceMeansNoHandOff();
    void handOffDependsOnTheAccountNotItsEnvironment();
    void leftoverSocketIsReplaced();
    void oversizedMessageIsDropped();
    void nameDependsOnTheScope();
    void hostProgramHandsOverAndEnds();
};

void TestDeepLinks::linksIn_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("count");
    QTest::newRow("one link") << QStringList{kLink} << 1;
    QTest::newRow("other arguments are not links") << QStringList{QStringLiteral("--flag"), QStringLiteral("https://x")} << 0;
    QTest::newRow("scheme case-insensitive") << QStringList{QStringLiteral("KORVANE://join?company=1")} << 1;
    // The scheme is right here, so the argument of 5023 characters must be dropped for its length
    // alone.
    QTest::newRow("overlong argument") << QStringList{QStringLiteral("korvane://join?company=") + QString(5000, u'a')} << 0;
}

void TestDeepLinks::linksIn() {
    QFETCH(QStringList, arguments);
    QFETCH(int, count);
    QCOMPARE(DeepLinks::linksIn(arguments).size(), count);
}

void TestDeepLinks::firstStartKeepsItsOwnLinksUntilListened() {
    DeepLinks links(QStringList{QStringLiteral("--x"), kLink}, uniqueScope());
    QVERIFY(links.listening());
    // Runs the event loop while nobody listens yet; the start's own link has to survive this and
    // not be delivered into nothing.
    QTest::qWait(10);
    QObject context;
    QList<QUrl> seen;
    links.listen(&context, [&](const QUrl &url) { seen << url; });
    // Delivered from the event loop, not inside listen().
    QVERIFY(seen.isEmpty());
    QTRY_COMPARE(seen, QList<QUrl>{QUrl(kLink)});
}

void TestDeepLinks::secondStartHandsItsLinkOver() {
    // The socket name is derived from the scope, so passing the same scope to the child is what
    // lets the two processes meet.
    const QString scope = uniqueScope();
    DeepLinks links(QStringList{}, scope);
    QVERIFY(links.listening());
    QObject context;
    Collected got;
    links.listen(&context, [&](const QUrl &url) { got.links << url; });
    connect(&links, &DeepLinks::activated, &context, [&] { ++got.activations; });
    const QString second = QStringLiteral("korvane://join?company=fedcba9876543210");
    QCOMPARE(handOffFromAnotherProcess(scope, {kLink}), 0);
    // The child may exit before its link has been delivered here, so the result is polled instead
    // of compared once.
    QTRY_COMPARE(got.links, QList<QUrl>{QUrl(kLink)});
    // A mixed argument list: "--other" must be filtered out, leaving one new link and a total of
    // two.
    QCOMPARE(handOffFromAnotherProcess(scope, {QStringLiteral("--other"), second}), 0);
    QTRY_COMPARE(got.links.size(), 2);
    QCOMPARE(got.links.back(), QUrl(second));
    // One activation for each of the two starts, not one for each argument.
    QTRY_COMPARE(got.activations, 2);
}

void TestDeepLinks::secondStartWithoutLinkStillEnds() {
    const QString scope = uniqueScope();
    DeepLinks links(QStringList{}, scope);
    QObject context;
    Collected got;
    links.listen(&context, [&](const QUrl &url) { got.links << url; });
    connect(&links, &DeepLinks::activated, &context, [&] { ++got.activations; });
    // With no arguments there is no link to pass on, yet the child must still exit with 0 so that
    // it does not open as a second instance.
    QCOMPARE(handOffFromAnotherProcess(scope, {}), 0);
    QTRY_COMPARE(got.activations, 1);
    QVERIFY(got.links.isEmpty());
}

void TestDeepLinks::noRunningInstanceMeansNoHandOff() {
    // Nobody serves this new scope. Exit code 1 shows that the child ran and handOff() returned
    // false, after which a real start would carry on by itself.
    QCOMPARE(handOffFromAnotherProcess(uniqueScope(), {kLink}), 1);
}

// Two starts of one account meet even when their environments name the user differently.
void TestDeepLinks::handOffDependsOnTheAccountNotItsEnvironment() {
    const QString scope = uniqueScope();
    DeepLinks links(QStringList{}, scope);
    QVERIFY(links.listening());
    QObject context;
    Collected got;
    links.listen(&context, [&](const QUrl &url) { got.links << url; });
    // Changes USER alone. The rest is copied, including the runtime folder set in main(), because
    // without that folder the child would look for the socket elsewhere.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("USER"), qEnvironmentVariable("USER") + QStringLiteral("-other"));
    QCOMPARE(handOffFromAnotherProcess(scope, {kLink}, environment), 0);
    QTRY_COMPARE(got.links, QList<QUrl>{QUrl(kLink)});
}

void TestDeepLinks::leftoverSocketIsReplaced() {
    const QString scope = uniqueScope();
    // The server name is an absolute path, as nameDependsOnTheScope() checks, so a plain file can
    // be created at exactly that place.
    const QString path = DeepLinks::serverName(scope);
    // A file at the socket's place that nobody serves, as an instance that crashed leaves it.
    QFile leftover(path);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    DeepLinks links(QStringList{}, scope);
    QVERIFY(links.listening());
    QCOMPARE(handOffFromAnotherProcess(scope, {kLink}), 0);
}

void TestDeepLinks::oversizedMessageIsDropped() {
    const QString scope = uniqueScope();
    DeepLinks links(QStringList{}, scope);
    QObject context;
    Collected got;
    links.listen(&context, [&](const QUrl &url) { got.links << url; });
    QLocalSocket socket;
    socket.connectToServer(DeepLinks::serverName(scope));
    QVERIFY(socket.waitForConnected(2000));
    // One entry is 39 characters and a newline, 40 bytes, so the loop stops after 1792 entries at
    // 71680 bytes. Each entry is a valid link, which leaves the size of the message as the reason
    // to drop it.
    QByteArray flood;
    while (flood.size() < 70 * 1024) flood += kLink.toUtf8() + '\n';
    socket.write(flood);
    // The test does not close the socket itself, so reaching this state means that the other end
    // hung up. Both ends live in this thread, and polling lets the event loop serve them.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    // Links are delivered from the event loop; without this pause the check for none could pass
    // too early.
    QTest::qWait(20);
    QVERIFY(got.links.isEmpty());
    // The source still serves the next start.
    QCOMPARE(handOffFromAnotherProcess(scope, {kLink}), 0);
    QTRY_COMPARE(got.links.size(), 1);
}

void TestDeepLinks::nameDependsOnTheScope() {
    // Two processes work out the name independently, so equal scopes must give equal names and
    // different scopes different ones.
    const QString a = DeepLinks::serverName(QStringLiteral("https://a.example"));
    QCOMPARE(DeepLinks::serverName(QStringLiteral("https://a.example")), a);
    QVERIFY(DeepLinks::serverName(QStringLiteral("https://b.example")) != a);
    QVERIFY(QDir::isAbsolutePath(a));
}

void TestDeepLinks::hostProgramHandsOverAndEnds() {
    const QString bin = qEnvironmentVariable("KORVANE_BIN_DIR");
    if (bin.isEmpty()) QSKIP("KORVANE_BIN_DIR is not set");
    // The host hands over for the build's own base address.
    DeepLinks links(QStringList{}, zentaro::defaultBaseAddress());
    if (!links.listening()) QSKIP("another instance of this build is running");
    QObject context;
    Collected got;
    links.listen(&context, [&](const QUrl &url) { got.links << url; });
    QProcess host;
    host.start(QDir(bin).filePath(QStringLiteral("korvane")), {kLink});
    QVERIFY(host.waitForStarted(10000));
    // This process is the instance that answers the host, so its event loop has to run during the
    // wait. The host is killed before QVERIFY, which would leave the function on failure.
    const bool ended = QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 20000);
    if (!ended) host.kill();
    QVERIFY(ended);
    QCOMPARE(host.exitCode(), 0);
    QTRY_COMPARE(got.links, QList<QUrl>{QUrl(kLink)});
}

// The program plays two parts. Started with "--hand-off <scope> …" it acts as a later start and
// reports through its exit code; otherwise it runs the tests. The hand-off branch returns before
// qExec(), which would take those arguments for its own.
int main(int argc, char *argv[]) {
    // A runtime folder of this test's own (inherited by the processes it starts), so that its
    // sockets never meet a real start of the program in another test of the same session.
    std::optional<QTemporaryDir> runtime;
    // A child in hand-off mode must keep the inherited folder, since a new one would hide the
    // first instance's socket from it. The optional lives until main() returns, so the folder
    // outlasts the tests and is removed afterwards.
    if (argc < 3 || QByteArray(argv[1]) != "--hand-off") {
        runtime.emplace();
        qputenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit());
    }
    if (argc >= 3 && QByteArray(argv[1]) == "--hand-off") {
        QCoreApplication app(argc, argv);
        // Index 0 is the program, 1 the mode and 2 the scope, so the arguments of the simulated
        // start begin at 3.
        const QStringList arguments = QCoreApplication::arguments();
        return DeepLinks::handOff(arguments.mid(3), arguments.at(2)) ? 0 : 1;
    }
    QApplication app(argc, argv);
    TestDeepLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deep_links.moc"
