#pragma once

// What the benchmark programs share: timing, running the standard tools they are set against,
// warming the page cache, and the one result line per case that bench/run.sh collects.
//
// Every program writes its progress to standard error and one tab-separated line per case to
// standard output:
//
//   case <TAB> ours_ms <TAB> peer <TAB> peer_ms <TAB> ratio <TAB> goal <TAB> notes
//
// ratio is ours_ms / peer_ms (below 1 means we are faster); goal is the largest ratio the case
// must stay within. A case without a peer has "-" for peer, peer_ms, ratio and goal; a case
// without a goal "-" for goal.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// Milliseconds that `work` takes.
template<typename Work> double timeMs(Work &&work)
{
    const auto start = Clock::now();
    work();
    return msSince(start);
}

/// The median; the mean of the middle two for an even count.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Progress for the reader, on standard error.
[[gnu::format(printf, 1, 2)]] inline void progress(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

struct ToolRun
{
    double ms = 0;
    int status = -1;   ///< exit status, -1 when it could not start or a signal ended it
    long peakKiB = -1; ///< peak resident memory, when asked for and /usr/bin/time is there
};

/// Runs a program (looked up in PATH) with its standard output sent to `output` and times it
/// from launch to exit.
inline ToolRun runTool(const QStringList &arguments,
                       const QString &output = QStringLiteral("/dev/null"))
{
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outputPath = QFile::encodeName(output);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.ms = msSince(start);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

inline bool canMeasureMemory()
{
    return ::access("/usr/bin/time", X_OK) == 0;
}

/// One run of a program under /usr/bin/time, for its peak resident memory as well (-1 when
/// /usr/bin/time is missing; the run still happens). /usr/bin/time is a small process: a child
/// spawned straight from a benchmark would carry the benchmark's own high-water mark over exec.
/// Its own cost, a millisecond or so, is part of the time.
inline ToolRun runMeasured(const QStringList &arguments,
                           const QString &output = QStringLiteral("/dev/null"))
{
    if (!canMeasureMemory())
        return runTool(arguments, output);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("rss"));
    ToolRun run = runTool(QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                      QStringLiteral("%M"), QStringLiteral("-o"), report} +
                              arguments,
                          output);
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
        // time puts a note first when the program exits with a status other than 0.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        bool ok = false;
        const long kib = lines.last().trimmed().toLong(&ok);
        if (ok)
            run.peakKiB = kib;
    }
    return run;
}

/// The runs of one side of a comparison, with its peak memory.
struct Side
{
    std::vector<double> ms;
    long peakKiB = -1;

    /// Runs `arguments` and keeps the time, with the standard output sent to `output`. Once a
    /// run has taken half a second, or when `heavy`, the runs go under /usr/bin/time, whose
    /// cost is lost in the noise then, and give the peak memory too. Stops the program when
    /// the exit status is not `expected`.
    void run(const QStringList &arguments, int expected, bool heavy = false,
             const QString &output = QStringLiteral("/dev/null"))
    {
        heavy = heavy || (!ms.empty() && ms.back() > 500);
        const ToolRun done = heavy ? runMeasured(arguments, output) : runTool(arguments, output);
        if (done.status != expected)
            qFatal("%s exited with %d", qPrintable(arguments.join(u' ')), done.status);
        ms.push_back(done.ms);
        peakKiB = std::max(peakKiB, done.peakKiB);
    }

    /// The peak memory, with one more run to find it when no run gave it yet.
    long peak(const QStringList &arguments)
    {
        if (peakKiB < 0)
            peakKiB = runMeasured(arguments).peakKiB;
        return peakKiB;
    }
};

/// Runs every side `runs` times, taking turns (ours, peer, ours, peer, …), so that a change in
/// the machine's load touches every side alike.
inline void alternate(int runs, std::initializer_list<std::function<void()>> sides)
{
    for (int run = 0; run < runs; ++run) {
        for (const std::function<void()> &side : sides)
            side();
    }
}

/// Writes `bytes` to a new or emptied file at `path`; false when it could not.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

/// Reads each file to its end once, so that both sides of a comparison start from the same
/// warm page cache.
inline void warmCache(const QStringList &paths)
{
    std::vector<char> buffer(1 << 20);
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

/// "45.2 MiB" for a peak given in KiB; "n/a" when unknown.
inline QString mebibytes(long kib)
{
    return kib < 0 ? QStringLiteral("n/a") : QString::number(double(kib) / 1024, 'f', 1) + " MiB";
}

struct Result
{
    QString name;
    double oursMs = 0;
    QString peer; ///< the peer's command; empty for none
    double peerMs = NAN;
    std::optional<double> goal; ///< the largest ratio ours/peer that meets the goal
    QString notes;
    bool peerStopped = false; ///< the peer was stopped at peerMs, unfinished
};

/// Prints the case's result line on standard output and a readable line on standard error.
inline void report(const Result &result)
{
    const bool hasPeer = !result.peer.isEmpty() && std::isfinite(result.peerMs);
    const auto number = [](double value) { return QString::number(value, 'f', 1); };
    // A peer stopped unfinished gives bounds only.
    const QString bound = result.peerStopped ? QStringLiteral("< ") : QString();
    const QString ratio = hasPeer ? bound + QString::number(result.oursMs / result.peerMs, 'f', 2)
                                  : QStringLiteral("-");
    const QString goal =
        hasPeer && result.goal ? QString::number(*result.goal, 'f', 2) : QStringLiteral("-");
    QString notes = result.notes;
    notes.replace(u'\t', u' ').replace(u'\n', u' ');
    const QStringList fields = {result.name,
                                number(result.oursMs),
                                hasPeer ? result.peer : QStringLiteral("-"),
                                hasPeer ? (result.peerStopped ? QStringLiteral("> ") : QString()) +
                                              number(result.peerMs)
                                        : QStringLiteral("-"),
                                ratio,
                                goal,
                                notes};
    std::printf("%s\n", fields.join(u'\t').toUtf8().constData());
    std::fflush(stdout);
    if (hasPeer)
        progress("  %s: ours %s ms, %s %s ms, ratio %s%s", qPrintable(result.name),
                 qPrintable(number(result.oursMs)), qPrintable(result.peer), qPrintable(fields[3]),
                 qPrintable(ratio), notes.isEmpty() ? "" : qPrintable(" (" + notes + ")"));
    else
        progress("  %s: %s ms%s", qPrintable(result.name), qPrintable(number(result.oursMs)),
                 notes.isEmpty() ? "" : qPrintable(" (" + notes + ")"));
}

} // namespace Bench
