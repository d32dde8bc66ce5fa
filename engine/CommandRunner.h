#pragma once

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

/// The outcome of one tool run.
struct CommandResult
{
    /// Termination status; the signal number when a signal ended it (15 for a run cut off by
    /// its time-out); -1 when the tool could not be started or wrote more than a run keeps.
    qint32 status = 0;
    /// Standard output and standard error interleaved, decoded as UTF-8 with repair, untrimmed.
    QString output;

    bool operator==(const CommandResult &) const = default;
};

/// Runs a system tool. Implementations never fail: every outcome is a CommandResult.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;

    /// Runs the tool at the absolute `path` with `arguments`, passed as they are (no shell).
    [[nodiscard]] virtual QFuture<CommandResult> run(const QString &path,
                                                     const QStringList &arguments) const = 0;
};

/// Runs tools as child processes and terminates them when `timeout` seconds pass.
class SystemRunner final : public CommandRunner
{
public:
    /// The most output a run keeps (16 MiB, far above any real listing). A tool that writes
    /// more is ended, and the run yields status -1 with a message instead of a cut-off listing.
    static constexpr qsizetype outputLimit = 16 * 1024 * 1024;

    explicit SystemRunner(double timeout);

    [[nodiscard]] double timeout() const { return m_timeout; }
    [[nodiscard]] QFuture<CommandResult> run(const QString &path,
                                             const QStringList &arguments) const override;

    /// The blocking body of run(): launches the tool in a process group of its own, reads the
    /// one pipe to its end, waits. At the time-out the group gets the termination signal once,
    /// and reading stops as soon as the tool itself has ended, whatever still holds the pipe.
    [[nodiscard]] static CommandResult runBlocking(const QString &path,
                                                   const QStringList &arguments, double timeout);

    /// For the end of the process, and for good: from now on no tool starts (a run yields
    /// status -1 at once), and the tools under way are killed with their process groups, so
    /// that their runs end at once.
    static void endRuns();
    /// Waits until no run of any SystemRunner is under way, at most `milliseconds`; true when
    /// none is.
    static bool waitForRuns(int milliseconds);

private:
    double m_timeout;
};

/// Answers from a table keyed by "<tool name> <arg> <arg>…"; starts no process.
class StaticRunner final : public CommandRunner
{
public:
    explicit StaticRunner(QHash<QString, CommandResult> answers = {});

    /// The table key for a run: the tool's last path component and the arguments, space-joined.
    [[nodiscard]] static QString key(const QString &path, const QStringList &arguments);

    [[nodiscard]] QFuture<CommandResult> run(const QString &path,
                                             const QStringList &arguments) const override;

    QHash<QString, CommandResult> answers;
};

/// The system tools the engine runs. SystemRunner maps them into the simulated system root
/// when one is set (see platform/SystemRoot.h).
namespace Tools {
inline const QString tmutil = QStringLiteral("/usr/bin/tmutil");
inline const QString mountAPFS = QStringLiteral("/sbin/mount_apfs");
inline const QString umount = QStringLiteral("/sbin/umount");
inline const QString diskutil = QStringLiteral("/usr/sbin/diskutil");
} // namespace Tools
