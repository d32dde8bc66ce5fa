#include "QuitOnSignal.h"

#include "RunningRestores.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
// How many quit signals came.
volatile std::sig_atomic_t signalled = 0;

// Ends the process when the quit work is not done in time after a second signal.
void onOverdue(int)
{
    std::_Exit(1);
}

void onSignal(int signal)
{
    const int count = signalled + 1;
    signalled = count;
    if (count == 1) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
        return;
    }
    if (count == 2) {
        // The quit under way goes on, with the restores stopped now rather than after their
        // grace: they remove their hidden copies, and the mounts they read from go after them.
        // Should the quit work still hang, the process ends at the bound all the same.
        RunningRestores::stop();
        struct sigaction overdue = {};
        overdue.sa_handler = onOverdue;
        sigemptyset(&overdue.sa_mask);
        sigaction(SIGALRM, &overdue, nullptr);
        ::alarm(QuitOnSignal::secondSignalBoundS);
        return;
    }
    // A third one is not waited for.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Made before main(), so that it is destroyed only after onExit() has run.
std::function<void()> exitWork;
std::atomic<bool> exitArmed = false;
std::atomic<bool> exitStarted = false;

// Several threads may call exit() at once when the display goes (the GUI thread finds the
// connection broken, a drawing thread's Xlib does too), and each runs the next exit handler in
// turn: each of them meets one of these copies of onExit() before any other exit work.
constexpr int exitCallers = 8;

void onExit()
{
    if (!exitArmed)
        return;
    // The first runs the quit work and ends the process; the others wait for that.
    if (exitStarted.exchange(true)) {
        while (true)
            ::pause();
    }
    exitWork();
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

void QuitOnSignal::onUnexpectedExit(std::function<void()> quitWork)
{
    for (int i = 0; i < exitCallers; ++i) {
        if (std::atexit(onExit) != 0)
            return;
    }
    exitWork = std::move(quitWork);
    exitArmed = true;
}

void QuitOnSignal::disarmUnexpectedExit()
{
    exitArmed = false;
}

void QuitOnSignal::install()
{
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        char byte;
        while (::read(pipeEnds[0], &byte, 1) > 0) {
        }
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}
