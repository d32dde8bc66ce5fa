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
volatile std::sig_atomic_t signalled = 0;

void onSignal(int signal)
{
    if (signalled) {
        // The restores' threads take no quit signals: this waits on another thread.
        RunningRestores::stop();
        RunningRestores::waitUntilIdle(RunningRestores::stopBoundMs);
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    signalled = 1;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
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
