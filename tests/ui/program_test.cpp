// The window program as a process: its command line, a display it cannot
// open, and the signals that end it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "version.h"

namespace tamrisk::testing {
namespace {

// Runs the built program as a child process and checks its exit status, exit code and both output
// streams. Runs that end by themselves go through RunProgram, which takes its variables from
// Environment and hands back a ProgramRun. The signal test drives QProcess directly, because the
// program has to be still running when the signal arrives. It first polls /proc through Catches
// until the handler is installed, and only then sends the signal.
struct ProgramRun {
    // The defaults describe a failed run. RunProgram returns them untouched when the program does
    // not finish, and no test here expects -1 or CrashExit, so a hang cannot pass as a success.
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// Starts from the test's own environment so that library paths and the like survive. The display
// variables are then removed, so the result does not depend on the desktop the tests run under.
QProcessEnvironment Environment(bool withDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The offscreen platform needs no display server. Without this line the child has no platform
    // or display named for it at all.
    if (withDisplay) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No MIDI service of the user's: nothing may start one, and a JACK
    // server the user runs is not joined (a server of that name never runs).
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    // The process id keeps the name distinct between test processes running at once: id 4321 gives
    // tamrisk-none-4321.
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"),
               QStringLiteral("tamrisk-none-%1").arg(QCoreApplication::applicationPid()));
    return env;
}

ProgramRun RunProgram(const QStringList& arguments, bool withDisplay) {
    QProcess process;
    process.setProcessEnvironment(Environment(withDisplay));
    process.start(QStringLiteral(TAMRISK_FLASH), arguments);
    ProgramRun run;
    // A program that could not be started also ends up here, since the wait then returns false.
    // After the kill, the second wait lets the process end before QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(WindowProgram, HelpAndVersionPrintAndSucceedWithoutADisplay) {
    const ProgramRun help = RunProgram({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.status, QProcess::NormalExit);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: tamrisk-flash ")))
        << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const ProgramRun version = RunProgram({QStringLiteral("--version")}, false);
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, newline included, so an extra line on standard output fails
    // the test.
    EXPECT_EQ(version.out, QStringLiteral("tamrisk-flash ") + QLatin1String(kFileVersion) + '\n');
}

TEST(WindowProgram, AnUnknownArgumentIsAUsageErrorAndQtOptionsAreNot) {
    // In the second case Qt's own option and its value come first. The message must still name
    // --bogus, which shows that -platform and offscreen were not taken for unknown arguments.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--bogus")},
          QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                      QStringLiteral("--bogus")}}) {
        const ProgramRun run = RunProgram(arguments, true);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QStringLiteral("unknown argument '--bogus'")))
            << run.err.toStdString();
    }
}

TEST(WindowProgram, ATraceFileThatCannotBeOpenedAndTwoFilesAreRefused) {
    const ProgramRun trace =
        RunProgram({QStringLiteral("--trace"), QStringLiteral("/nonexistent-dir/t.log")}, true);
    // Status 1 stands for a failure while starting up; a wrong command line gives 2, as with the
    // two files below.
    EXPECT_EQ(trace.exitCode, 1);
    EXPECT_TRUE(
        trace.err.endsWith(QStringLiteral("tamrisk-flash: cannot open the trace file "
                                          "/nonexistent-dir/t.log: No such file or "
                                          "directory\n")))
        << trace.err.toStdString();
    const ProgramRun two = RunProgram({QStringLiteral("a.vtf"), QStringLiteral("b.vtf")}, true);
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_TRUE(two.err.contains(QStringLiteral("one firmware file at a time")))
        << two.err.toStdString();
}

TEST(WindowProgram, NoDisplayGivesOneClearLineAndStatusOne) {
    const ProgramRun run = RunProgram({}, false);
    EXPECT_EQ(run.status, QProcess::NormalExit);  // not Qt's abort
    EXPECT_EQ(run.exitCode, 1);
    // An exact match, so no message of Qt's own about the missing platform may appear beside this
    // line.
    EXPECT_EQ(run.err, QStringLiteral("tamrisk-flash: cannot open the display (DISPLAY is not "
                                      "set): set DISPLAY or use tamrisk-flash-cli\n"));
}

// Whether the process has its handler for the signal in place (SigCgt).
bool Catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // An unreadable entry, such as that of a process already gone, counts as not catching.
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        // The mask is hexadecimal, with signal n at bit n - 1. For SIGTERM, number 15, a mask of
        // 0000000000004002 shifted right by 14 leaves 1, so it is caught.
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (signal - 1) & 1) != 0;
    }
    return false;
}

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, EndsTheIdleProgramWithStatusZero) {
    QProcess process;
    process.setProcessEnvironment(Environment(true));
    process.start(QStringLiteral(TAMRISK_FLASH), QStringList{});
    ASSERT_TRUE(process.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    // A signal sent before the handler is in place would kill the program by its default action,
    // so the test waits for the handler and not just for the process to start.
    while (!Catches(process.processId(), GetParam()) && waited.elapsed() < 20000)
        QThread::msleep(5);
    // The loop also ends on its time limit, so the condition is checked again before the signal is
    // sent.
    ASSERT_TRUE(Catches(process.processId(), GetParam()));

    ::kill(static_cast<pid_t>(process.processId()), GetParam());

    const bool ended = process.waitForFinished(20000);
    // The kill comes before the assertion, because a failed ASSERT leaves the test at once.
    if (!ended) process.kill();
    ASSERT_TRUE(ended);
    // Death by the signal itself would be reported as CrashExit, so this shows that the program
    // left through its own exit path.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             // Names each case after its signal, so that a failure report shows
                             // more than an index.
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

}  // namespace
}  // namespace tamrisk::testing
