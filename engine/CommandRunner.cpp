#include "CommandRunner.h"

#include "Async.h"
#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"
#include "SystemRoot.h"

#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

// A run occupies its thread for the tool's whole life while using no CPU, so runs get a pool of
// their own: waiting tools must never starve the global pool, nor wait behind the work that
// waits for them. The pool is never destroyed so that quitting never waits for a tool.
QThreadPool &runPool()
{
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(64);
        return created;
    }();
    return *pool;
}

std::atomic<bool> runsEnding = false;

// Becomes readable, for good, when the runs end: every run under way watches it beside its tool.
int endingSignal()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// UTF-8 with every maximal invalid subsequence replaced by one U+FFFD, the replacement the
// Unicode standard recommends. Unlike Qt's decoder it keeps a leading byte-order mark, gives a
// cut-off sequence one replacement rather than one per byte, and loses no bytes at the end.
QString decodeUtf8(const QByteArray &bytes)
{
    // Every byte yields at most one UTF-16 unit (a four-byte sequence yields two).
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    char32_t codePoint = 0;
    int needed = 0;
    int seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (byte <= 0x7F) {
                *out++ = byte;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                codePoint = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                codePoint = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                codePoint = byte & 0x07;
            } else {
                *out++ = QChar::ReplacementCharacter;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence breaks off here; this byte may begin the next one.
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            *out++ = QChar::ReplacementCharacter;
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        codePoint = (codePoint << 6) | (byte & 0x3F);
        if (++seen == needed) {
            if (codePoint < 0x10000) {
                *out++ = char16_t(codePoint);
            } else {
                *out++ = QChar::highSurrogate(codePoint);
                *out++ = QChar::lowSurrogate(codePoint);
            }
            needed = seen = 0;
        }
    }
    if (needed != 0)
        *out++ = QChar::ReplacementCharacter;
    text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
    return text;
}

// Whether the child has not ended yet. It is never reaped while this can be asked, so its pid
// cannot belong to another process.
bool stillRunning(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

} // namespace

SystemRunner::SystemRunner(double timeout)
    : m_timeout(timeout)
{}

QFuture<CommandResult> SystemRunner::run(const QString &path, const QStringList &arguments) const
{
    // Shared, because the pool takes only copyable work and a promise cannot be copied.
    auto promise = std::make_shared<QPromise<CommandResult>>();
    promise->start();
    runPool().start([promise, path, arguments, timeout = m_timeout] {
        promise->addResult(runBlocking(path, arguments, timeout));
        promise->finish();
    });
    return promise->future();
}

CommandResult SystemRunner::runBlocking(const QString &path, const QStringList &arguments,
                                        double timeout)
{
    const auto cannotRun = [&path](int error) {
        return CommandResult{-1, path + u" couldn't be run: "_s + qt_error_string(error)};
    };

    // An argument vector cannot carry a NUL; refuse rather than pass a shortened text.
    const auto hasNul = [](const QString &text) { return text.contains(QChar(u'\0')); };
    if (hasNul(path) || std::any_of(arguments.begin(), arguments.end(), hasNul))
        return cannotRun(EINVAL);

    // Made before the check below, so that a run that starts as the runs end sees it.
    const int ending = endingSignal();
    if (runsEnding)
        return cannotRun(ECANCELED);

    const QByteArray program = NativePath::encode(SystemRoot::resolve(path));
    QList<QByteArray> encoded{program};
    for (const QString &argument : arguments)
        encoded.append(NativePath::encode(argument));
    std::vector<char *> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps both ends out of children that other threads start meanwhile; the
    // copies made for this child's output lose the flag.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return cannotRun(errno);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions))
        return cannotRun(error);
    const auto freeActions = qScopeGuard([&] { posix_spawn_file_actions_destroy(&actions); });
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes))
        return cannotRun(error);
    const auto freeAttributes = qScopeGuard([&] { posix_spawnattr_destroy(&attributes); });

    // The tool starts with no signal blocked or ignored, whatever this thread inherited, and
    // leads a process group of its own, so that the time-out reaches whatever it started too.
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    int error = posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    if (!error)
        error = posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    if (!error)
        error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error)
        error = posix_spawnattr_setsigmask(&attributes, &noSignals);
    if (!error)
        error = posix_spawnattr_setsigdefault(&attributes, &allSignals);
    if (!error)
        error = posix_spawnattr_setpgroup(&attributes, 0);
    if (!error)
        error = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    if (error)
        return cannotRun(error);

    pid_t pid = 0;
    error = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    // Only the child may hold the writing end, or the read below would never see its end.
    writeEnd.close();
    if (error)
        return cannotRun(error);

    // The child is reaped only at the very end, so until then its pid, and the process group
    // it leads, cannot belong to anyone else: signalling the group reaches only this run's
    // processes, and only once.
    bool signalled = false;
    const auto endGroup = [&] {
        if (!signalled)
            ::kill(-pid, SIGTERM);
        signalled = true;
    };

    using Clock = std::chrono::steady_clock;
    // About thirty years and more is no limit (and would overflow the clock's arithmetic).
    const bool limited = !(timeout > 1e9);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(limited && timeout > 0 ? timeout : 0.0));

    // The tool's end is watched through a process handle where the system has one, else
    // looked for every so often once it matters.
    const FileDescriptor childHandle(int(::syscall(SYS_pidfd_open, pid, 0)));
    QByteArray bytes;
    bool outputOpen = true;
    bool ended = false;
    bool timedOut = false;
    bool endedBeforeTimeout = false;
    bool overflowed = false;
    bool cutOff = false;
    const auto readSome = [&] {
        constexpr qsizetype chunk = 64 * 1024;
        const qsizetype used = bytes.size();
        bytes.resize(used + chunk);
        const ssize_t count = ::read(readEnd.get(), bytes.data() + used, chunk);
        bytes.resize(used + std::max<ssize_t>(count, 0));
        if (count == 0 || (count < 0 && errno != EINTR))
            outputOpen = false;
        else if (bytes.size() > SystemRunner::outputLimit)
            overflowed = true;
    };
    // The output is read to its end and the tool waited for, both until the time-out. After
    // it, a tool that goes on (it caught the signal) is still read until it ends; whatever it
    // left holding the pipe is never waited for.
    while (!overflowed && !(ended && (!outputOpen || timedOut))) {
        const bool endMatters = !outputOpen || timedOut;
        int wait = -1;
        if (!timedOut && limited) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
        }
        if (childHandle.get() < 0 && endMatters)
            wait = wait < 0 ? 50 : std::min(wait, 50);
        pollfd watched[2];
        nfds_t count = 0;
        if (outputOpen)
            watched[count++] = {readEnd.get(), POLLIN, 0};
        const nfds_t handle = count;
        if (childHandle.get() >= 0 && !ended)
            watched[count++] = {childHandle.get(), POLLIN, 0};
        const nfds_t endingAt = count;
        if (!cutOff && ending >= 0)
            watched[count++] = {ending, POLLIN, 0};
        const int ready = ::poll(watched, count, wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && outputOpen && watched[0].revents != 0)
            readSome();
        if (ready > 0 && handle < endingAt && watched[handle].revents != 0)
            ended = true;
        // The process ends: the tool goes at once, and as after a time-out, whatever it left
        // holding the pipe is not waited for.
        if (!cutOff &&
            (runsEnding || (ready > 0 && endingAt < count && watched[endingAt].revents != 0))) {
            cutOff = true;
            ::kill(-pid, SIGKILL);
            timedOut = true;
        }
        if (!ended && childHandle.get() < 0 && endMatters)
            ended = !stillRunning(pid);
        if (!timedOut && limited && Clock::now() >= deadline) {
            timedOut = true;
            endedBeforeTimeout = ended || !stillRunning(pid);
            endGroup();
        }
    }
    // What the tool wrote before it ended is still taken.
    while (!overflowed && outputOpen) {
        pollfd watched{readEnd.get(), POLLIN, 0};
        if (::poll(&watched, 1, 0) <= 0)
            break;
        readSome();
    }
    // A tool that goes on writing after this gets a broken pipe instead of blocking.
    readEnd.close();
    if (overflowed)
        endGroup();

    // Wait for the end without reaping, then reap.
    siginfo_t info{};
    int waited;
    do {
        waited = ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
    } while (waited != 0 && errno == EINTR);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }

    if (overflowed) {
        return {-1, path + u" wrote more than %1 MiB of output, so its run was stopped."_s.arg(
                               SystemRunner::outputLimit / (1024 * 1024))};
    }
    // A run cut off by its time-out ends with the termination signal's number, even when the
    // tool had ended and only something it started kept the pipe open. Otherwise an exit
    // gives its code and a death by signal the signal's number.
    if (endedBeforeTimeout)
        return {SIGTERM, decodeUtf8(bytes)};
    const qint32 status = waited == 0 ? info.si_status : -1;
    return {status, decodeUtf8(bytes)};
}

void SystemRunner::endRuns()
{
    runsEnding = true;
    const std::uint64_t one = 1;
    if (const int fd = endingSignal(); fd >= 0) [[maybe_unused]]
        const auto written = ::write(fd, &one, sizeof one);
}

bool SystemRunner::waitForRuns(int milliseconds)
{
    return runPool().waitForDone(milliseconds);
}

StaticRunner::StaticRunner(QHash<QString, CommandResult> answers)
    : answers(std::move(answers))
{}

QString StaticRunner::key(const QString &path, const QStringList &arguments)
{
    const QString name = FileKit::lastComponent(path);
    QStringList parts{name.isEmpty() && path.startsWith(u'/') ? QStringLiteral("/") : name};
    parts += arguments;
    return parts.join(u' ');
}

QFuture<CommandResult> StaticRunner::run(const QString &path, const QStringList &arguments) const
{
    const QString wanted = key(path, arguments);
    const auto found = answers.constFind(wanted);
    if (found != answers.constEnd())
        return Async::ready(*found);
    return Async::ready(CommandResult{1, u"no answer for "_s + wanted});
}
