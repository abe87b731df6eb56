#pragma once

// The real korvane program under the test session's X display, driven as a user drives it
// (keys, typing, clicks, window shots) against a stand-in service on the program's built-in
// address.

#include "devservice/devservice.h"
#include "support/test_output.h"

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace testing {

constexpr quint16 kProgramPort = 8787;
constexpr int kFrameHeader = 74;  // the frame's header band on a wide window
constexpr int kSideDock = 224;    // the side dock on a wide window, at the right in both languages
constexpr int kDockItem = 56;     // one side-dock item
constexpr int kDockGap = 10;      // the space after it

QString runTool(const QString &program, const QStringList &args, int *exitCode = nullptr);
QString xdotool(const QStringList &args);

// Share of pixels that differ between two images of the same size (1 for different sizes).
double difference(const QImage &a, const QImage &b);
// How many distinct colours a region holds: a plain background has one or two.
int colours(const QImage &image);
// The top of the selected side-dock item in column x, or -1.
int selectedDockItemTop(const QImage &shot, int x);

// Why the display or the tools are missing; empty when all is there.
QString missingForPrograms();

// Each person's language, or only username's, set to Arabic or English.
void setLanguage(devservice::DevService &service, bool arabic, const QString &username = {});
// Starts the stand-in on the program's address for a new user: no company remembered, terms of
// termsVersion not yet accepted. Empty when it listens, else why not.
QString startForProgram(devservice::DevService &service, const QString &termsVersion);

class ProgramSession {
public:
    explicit ProgramSession(QString output);
    ~ProgramSession();

    // Forgets the company remembered for the built-in address.
    static void clearRememberedCompany();

    // Starts the program and waits for its window, sized width x height. False on failure, with
    // the reason in failure().
    bool start(int width = 1280, int height = 800);
    // The same, at the size the program opens with.
    bool startAsOpened();
    const QString &failure() const { return _failure; }
    // Ends the program; gives what it printed.
    QByteArray stop();
    bool running() const { return _program.state() == QProcess::Running; }
    qint64 pid() const { return _program.processId(); }
    const QString &window() const { return _window; }

    // A shot of the window saved under name in the output folder (null when it failed).
    QImage shoot(const QString &name);
    // A shot of the whole screen (dialogs are windows of their own).
    QImage shootScreen(const QString &name);
    void key(const QString &keys);
    void type(const QString &text, int delayMs = 40);
    void click(int x, int y);
    // A click at a point of the screen (a dialog is a window of its own).
    void clickScreen(int x, int y);
    void wheel(int x, int y, int notches);   // positive: down
    // A drag by hand: the left button pressed at a point, the pointer moved, the button released.
    void press(int x, int y);
    void moveTo(int x, int y);
    void release();
    void resize(int width, int height);
    // Whether a visible window of the program has this title (a regular expression).
    bool hasWindow(const QString &title);

    // Company code, then username and password; then the terms, ticked and agreed. False with
    // a reason in *why when a step's request never reached the service.
    bool signIn(devservice::DevService &service, const QString &username, QString *why);
    // The same in two steps: up to the terms page, then the terms ticked and agreed.
    bool signInToTerms(devservice::DevService &service, const QString &username, QString *why);
    bool acceptTerms(devservice::DevService &service, QString *why);

    static void settle(int ms = 700);

private:
    bool launch();
    // Starts the program and waits for its window: empty when it is up, else why not.
    QString startAndWait();
    void focus();

    QString _output;
    QProcess _program;
    QString _window;
    QString _failure;
};

// The frame of a test that drives the program afresh for each data row: a stand-in service and
// the program, the row's tag, and whether the row is Arabic (its tag starts with "ar").
class ProgramTest : public QObject {
protected:
    std::unique_ptr<devservice::DevService> service;
    std::unique_ptr<ProgramSession> session;
    QString output = testOutput();
    QString tag;
    bool arabic = false;

    // How many requests of this method and path the stand-in has had.
    qsizetype count(const char *method, const QString &path) const;
    // The current row's tag and language, and a new stand-in, not started yet.
    void newRun();
    // The stand-in started for a new user (startForProgram), then the program at width x
    // height. Empty when both are up, else why not.
    QString startRun(const QString &termsVersion, int width = 1280, int height = 800);
    // Ends the program; gives what it printed.
    QByteArray endRun();
    // newRun, the people in the row's language, then startRun with the terms version
    // "<name>-<tag>". Empty when all is up, else why not.
    QString startRow(const QString &name, int width = 1280, int height = 800);
    // Shots of the row: "<name>-<what>-<tag>.png", name as given to startRow.
    QImage shoot(const QString &what);
    QImage shootScreen(const QString &what);

private:
    QString _name;
};

} // namespace testing
