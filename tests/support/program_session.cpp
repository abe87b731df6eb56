/*
 * Runs the built program as a separate process and works it through xdotool and import, while the
 * service it talks to is an object in the test's own process. ProgramSession finds the program's
 * window by process id and title, then sends input and takes shots by that window id, so a start
 * has to succeed first. Input has no reply, so each step is followed by a fixed pause or by
 * waiting until the service has counted a new request. ProgramTest ties one service and one
 * session to each data row; the service must listen before the program starts.
 */
#include "support/program_session.h"

#include "devservice/policy.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/session_store.h"
#include "support/service_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace testing {

// Blocks until the tool ends, for at most 15 seconds, and returns only its standard output. A
// crash is reported as -1, so callers that compare the code with 0 take it as a failure.
QString runTool(const QString &program, const QStringList &args, int *exitCode) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(15000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList &args) { return runTool(QStringLiteral("xdotool"), args); }

double difference(const QImage &a, const QImage &b) {
    // Two null images have equal sizes, so the null check is what keeps the division below from
    // being 0 by 0.
    if (a.size() != b.size() || a.isNull()) return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
    // One differing pixel in a 2 x 2 image gives 0.25. The width is made a double first so that
    // the product cannot overflow an int.
    return double(differing) / (double(a.width()) * a.height());
}

// Looks at every second pixel in both directions, a quarter of the image, so the count is a lower
// bound: a dot at odd coordinates is missed. A null image gives 0.
int colours(const QImage &image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// In a column just inside the items' edge, the first run of one colour other than the dock's
// own that is nearly an item tall.
int selectedDockItemTop(const QImage &shot, int x) {
    // Taken 4 rows above the bottom edge, so the shot must show bare dock there and not an item.
    const QRgb background = shot.pixel(x, shot.height() - 4);
    int start = -1;
    QRgb colour = 0;
    for (int y = kFrameHeader; y < shot.height(); ++y) {
        const QRgb here = shot.pixel(x, y);
        if (start >= 0 && here == colour) {
            // A run counts once it spans 56 - 12 = 44 rows beyond its first. One that starts at
            // row 90 is accepted at row 134 and gives 85, as the run is taken to begin 5 rows
            // below the item's top.
            if (y - start >= kDockItem - 12) return start - 5;
            continue;
        }
        // A background row clears the start, so the dock's own colour can never grow into a match;
        // any other change of colour begins a new run.
        start = here == background ? -1 : y;
        colour = here;
    }
    return -1;
}

QString missingForPrograms() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("no X display: run under scripts/with-test-session.sh");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) return QStringLiteral("xdotool is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        return QStringLiteral("imagemagick's import is not installed");
    const QString korvane = QDir(qEnvironmentVariable("KORVANE_BIN_DIR")).filePath(QStringLiteral("korvane"));
    if (!QFileInfo(korvane).isExecutable()) return QStringLiteral("no program at ") + korvane;
    return {};
}

// An empty username matches everybody; otherwise only the person with that name is changed.
void setLanguage(devservice::DevService &service, bool arabic, const QString &username) {
    for (devservice::Person &person : service.people)
        if (username.isEmpty() || person.username == username) person.language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
}

QString startForProgram(devservice::DevService &service, const QString &termsVersion) {
    // The service returns 0 when it could not take the port. The port is fixed, so two such tests
    // cannot run side by side on one machine.
    if (service.start(kProgramPort) == 0)
        return QStringLiteral("127.0.0.1:8787 is busy: the built program talks to that address; stop whatever listens there");
    ProgramSession::clearRememberedCompany();
    devservice::policy::setVersion(service, termsVersion);
    return {};
}

// The folder is made up front because the shots are written by an outside tool, which gets a path
// and no more.
ProgramSession::ProgramSession(QString output) : _output(std::move(output)) { QDir().mkpath(_output); }

// Gives the program a chance to end by itself before the QProcess member is destroyed, which would
// kill it.
ProgramSession::~ProgramSession() { stop(); }

void ProgramSession::clearRememberedCompany() {
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(kProgramPort);
    // Built only to learn the key under which this address is stored, so the base must be spelled
    // as the program spells it.
    zentaro::CompanySelection selection(zentaro::SecureDraftStore{}, base);
    await(zentaro::SecureSessionStore().remove(selection.scope()));
}

bool ProgramSession::start(int width, int height) {
    if (!launch()) return false;
    resize(width, height);
    focus();
    return true;
}

bool ProgramSession::startAsOpened() {
    if (!launch()) return false;
    focus();
    return true;
}

bool ProgramSession::launch() {
    // Empty means success, so a good start also wipes the reason left by an earlier failed one.
    _failure = startAndWait();
    return _failure.isEmpty();
}

QString ProgramSession::startAndWait() {
    _program.setProgram(QDir(qEnvironmentVariable("KORVANE_BIN_DIR")).filePath(QStringLiteral("korvane")));
    // Output and errors are kept apart and read at the end, the errors placed after the output
    // whatever their order in time.
    _program.setProcessChannelMode(QProcess::SeparateChannels);
    _program.start();
    // Drops the id from an earlier run, which would otherwise look like a window already found.
    _window.clear();
    // The process id read next is valid only once the program has started.
    if (!_program.waitForStarted(10000)) return QStringLiteral("korvane did not start: ") + _program.errorString();
    const QString id = QString::number(_program.processId());
    constexpr int kWaitMs = 40000;
    // Ends at the window, at the program's end or at the limit; the outcome is read below.
    (void)QTest::qWaitFor(
        [&] {
            if (_program.state() == QProcess::NotRunning) return true;
            // xdotool prints one window id per line; the first is kept. While nothing matches the
            // result is empty and the wait goes on.
            _window = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"), id,
                               QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Korvane$")})
                          .section(u'\n', 0, 0);
            return !_window.isEmpty();
        },
        kWaitMs);
    // The window is looked at before the process state: what follows is only for runs that never
    // found one.
    if (!_window.isEmpty()) return {};
    if (_program.state() == QProcess::NotRunning) {
        // After a crash the exit code is read as the signal's number, as Qt fills it on Unix.
        const QString ending = _program.exitStatus() == QProcess::CrashExit
                                   ? QStringLiteral("ended by signal %1").arg(_program.exitCode())
                                   : QStringLiteral("exit code %1").arg(_program.exitCode());
        const QByteArray printed = _program.readAllStandardOutput() + _program.readAllStandardError();
        return QStringLiteral("korvane ended before it opened its window (%1)%2")
            .arg(ending, printed.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromUtf8(printed));
    }
    // Where it waits: its state and kernel wait channel, and the windows it has, shown or not.
    auto proc = [&](const char *file) {
        QFile f(QStringLiteral("/proc/%1/%2").arg(id, QLatin1String(file)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    // Hidden windows and any title count here, which tells a window that is hidden or wrongly
    // named from no window at all.
    const QString windows = xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"), id,
                                     QStringLiteral("--name"), QStringLiteral(".")});
    // The state is the third field of the stat line: "1234 (korvane) S 1" gives "S". Splitting at
    // spaces works because the program's name has none.
    return QStringLiteral("korvane showed no window named Korvane in %1 s (state \"%2\", waiting in \"%3\", windows: %4)")
        .arg(kWaitMs / 1000)
        .arg(proc("stat").section(u' ', 2, 2), proc("wchan"),
             windows.isEmpty() ? QStringLiteral("none") : windows.split(u'\n').join(u' '));
}

void ProgramSession::focus() {
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), _window});
    settle(1500);
}

// Asks politely, waits 5 seconds, then kills; the last wait collects the ended process and its
// output. For a program that has already ended only the reading is left, and a second call finds
// nothing more to read.
QByteArray ProgramSession::stop() {
    if (_program.state() != QProcess::NotRunning) {
        _program.terminate();
        if (!_program.waitForFinished(5000)) _program.kill();
        _program.waitForFinished(2000);
    }
    return _program.readAllStandardOutput() + _program.readAllStandardError();
}

QImage ProgramSession::shoot(const QString &name) {
    const QString path = QDir(_output).filePath(name);
    int code = 0;
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), _window, path}, &code);
    if (code != 0) return {};
    // One pixel format for all shots, so that difference() and colours() compare plain colours
    // without an alpha channel getting in the way.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QImage ProgramSession::shootScreen(const QString &name) {
    const QString path = QDir(_output).filePath(name);
    int code = 0;
    // "root" is X's name for the window that covers the whole screen.
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, &code);
    if (code != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// No window is named, so the keys go to whatever has the focus, which may be a dialog.
void ProgramSession::key(const QString &keys) {
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys});
}

// Returns when all is typed, within runTool()'s 15 seconds. At 40 ms a character, 375 characters
// already use that up, so longer texts need a smaller delay.
void ProgramSession::type(const QString &text, int delayMs) {
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text});
}

void ProgramSession::click(int x, int y) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), _window, QString::number(x), QString::number(y)});
    // Gives the program time to notice the pointer before the button goes down.
    settle(150);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void ProgramSession::clickScreen(int x, int y) {
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    settle(150);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void ProgramSession::wheel(int x, int y, int notches) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), _window, QString::number(x), QString::number(y)});
    // X reports the wheel as buttons, 4 for up and 5 for down: 3 notches are three clicks of
    // button 5, -2 are two of button 4, and 0 only moves the pointer.
    const QString button = notches >= 0 ? QStringLiteral("5") : QStringLiteral("4");
    for (int i = 0; i < std::abs(notches); ++i) xdotool({QStringLiteral("click"), button});
}

// Leaves the button held down; every press() needs a release() or later clicks act as part of a
// drag.
void ProgramSession::press(int x, int y) {
    moveTo(x, y);
    settle(150);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
}

void ProgramSession::moveTo(int x, int y) {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), _window, QString::number(x), QString::number(y)});
}

void ProgramSession::release() { xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

void ProgramSession::resize(int width, int height) {
    xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), _window, QString::number(width), QString::number(height)});
    settle(1200);
}

// Looks once and does not wait, so let a dialog settle before asking.
bool ProgramSession::hasWindow(const QString &title) {
    // --all: without it xdotool takes a window that matches either the program or the title.
    return !xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                     QString::number(_program.processId()), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
                .isEmpty();
}

bool ProgramSession::signIn(devservice::DevService &service, const QString &username, QString *why) {
    // The terms are tried only when the first step worked, so *why names the first request that
    // failed to come.
    return signInToTerms(service, username, why) && acceptTerms(service, why);
}

namespace {

qsizetype requests(const devservice::DevService &service, const char *method, const char *path) {
    return service.receivedFor(QString::fromLatin1(method), QString::fromLatin1(path)).size();
}

// Waits for one more request than before; false with the request's name in *why.
bool waitPast(const devservice::DevService &service, const char *method, const char *path, qsizetype before, QString *why) {
    // Compares with the earlier count, so old requests to the same path do not pass for the new
    // one: with 1 before, it takes a second.
    if (QTest::qWaitFor([&] { return requests(service, method, path) > before; }, 10000)) return true;
    if (why) *why = QStringLiteral("no %1 %2").arg(QString::fromLatin1(method), QString::fromLatin1(path));
    return false;
}

} // namespace

bool ProgramSession::signInToTerms(devservice::DevService &service, const QString &username, QString *why) {
    // Both counts are taken before any key is sent, so a request that arrives quickly is not
    // missed.
    const qsizetype resolves = requests(service, "POST", "company-link/resolve");
    const qsizetype policyGets = requests(service, "GET", "safety/policy");
    // Typed blind: the code field must already have the focus when the window opens, as must the
    // username field further down.
    type(service.company.joinCode);
    key(QStringLiteral("Return"));
    if (!waitPast(service, "POST", "company-link/resolve", resolves, why)) return false;
    settle();
    key(QStringLiteral("space"));
    settle(1500);
    type(username);
    key(QStringLiteral("Tab"));
    type(service.password);
    key(QStringLiteral("Return"));
    if (!waitPast(service, "GET", "safety/policy", policyGets, why)) return false;
    settle(1500);
    return true;
}

bool ProgramSession::acceptTerms(devservice::DevService &service, QString *why) {
    const qsizetype policyPosts = requests(service, "POST", "safety/policy");
    // Past the privacy link to the agreement box, tick it, then "Agree and continue".
    for (int i = 0; i < 3; ++i) key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    settle(300);
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    if (!waitPast(service, "POST", "safety/policy", policyPosts, why)) return false;
    settle(2000);
    return true;
}

// Keeps this process's event loop running while it waits, which a plain sleep would not.
void ProgramSession::settle(int ms) { QTest::qWait(ms); }

qsizetype ProgramTest::count(const char *method, const QString &path) const {
    return service->receivedFor(QString::fromLatin1(method), path).size();
}

// Replaces the service and so drops the requests counted so far. Without a data row the tag is
// empty and the run is not Arabic.
void ProgramTest::newRun() {
    tag = QString::fromLatin1(QTest::currentDataTag());
    arabic = tag.startsWith(u"ar");
    service = std::make_unique<devservice::DevService>();
}

QString ProgramTest::startRun(const QString &termsVersion, int width, int height) {
    if (const QString busy = startForProgram(*service, termsVersion); !busy.isEmpty()) return busy;
    session = std::make_unique<ProgramSession>(output);
    if (!session->start(width, height)) return session->failure();
    return {};
}

// Does nothing when no session was started. The service stays, so its requests can still be
// counted afterwards.
QByteArray ProgramTest::endRun() {
    const QByteArray printed = session ? session->stop() : QByteArray();
    session.reset();
    return printed;
}

QString ProgramTest::startRow(const QString &name, int width, int height) {
    // Comes first, since it sets the tag, the language and the service that the next steps use.
    newRun();
    _name = name;
    setLanguage(*service, arabic);
    // Each row gets a terms version of its own: name "terms" with tag "ar" gives "terms-ar".
    return startRun(name + u'-' + tag, width, height);
}

QImage ProgramTest::shoot(const QString &what) {
    return session->shoot(QStringLiteral("%1-%2-%3.png").arg(_name, what, tag));
}

QImage ProgramTest::shootScreen(const QString &what) {
    return session->shootScreen(QStringLiteral("%1-%2-%3.png").arg(_name, what, tag));
}

} // namespace testing
