#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

/// Helpers shared by the test suites.
namespace TestSupport {

/// True in continuous integration (.ci/run sets YESTERCOPY_CI=1), where everything
/// scripts/setup.sh installs is there.
[[nodiscard]] bool underCI();

/// Waits (spinning the event loop) until `future` finishes and returns its result.
template<typename T> T waitFor(QFuture<T> future, int timeoutMs = 60'000)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        qFatal("future did not finish within %d ms", timeoutMs);
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

/// A temporary folder in which tests build small trees of files.
class TempTree
{
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    /// The absolute path of the tree, or of `relative` inside it.
    [[nodiscard]] QString path(const QString &relative = {}) const;

    /// Writes a file (making its folders) and returns its absolute path.
    QString file(const QString &relative, const QByteArray &contents = {},
                 const QDateTime &modified = {});
    /// Makes a folder (and its parents) and returns its absolute path.
    QString folder(const QString &relative);
    /// Makes a symbolic link at `relative` pointing to `target` and returns its absolute path.
    QString symlink(const QString &relative, const QString &target);

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

/// Removes the tree at `path` with everything in it, whatever the names' bytes and the
/// folders' permissions; never follows a link or enters another file system.
void removeTree(const QString &path);

/// The bytes of the file at `path`; empty when it cannot be read.
[[nodiscard]] QByteArray contents(const QString &path);

/// The process `pid` has ended: it is gone, or it waits to be reaped.
[[nodiscard]] bool hasEnded(qint64 pid);

/// Sets a file's modification time; returns false when the file system refuses.
bool setModified(const QString &path, const QDateTime &when);

/// A bind mount of `source` on `target` (read-only when asked), taken down again when it goes
/// away, even when a check failed. Needs root; error() says why it could not be made.
class BindMount
{
public:
    BindMount(const QString &source, const QString &target, bool readOnly = false);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    /// Empty when the mount is in place as asked.
    [[nodiscard]] QString error() const { return m_error; }

private:
    QByteArray m_target;
    QString m_error;
    bool m_mounted = false;
};

/// While alive, YESTERCOPY_SYSTEM_ROOT names `root`.
class SystemRootScope
{
public:
    explicit SystemRootScope(const QString &root);
    ~SystemRootScope();
    SystemRootScope(const SystemRootScope &) = delete;
    SystemRootScope &operator=(const SystemRootScope &) = delete;
};

/// While alive, the current thread works with the file-system rights of an ordinary user, so
/// that permission bits are enforced even when the tests run as root. Folders the thread must
/// still reach need read and search rights for others.
class Unprivileged
{
public:
    Unprivileged();
    ~Unprivileged();
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    bool m_changed = false;
};

/// While alive, this process may write files of at most `bytes` bytes, and a longer write
/// fails with EFBIG as on a full disk (the signal it would raise is ignored). Needs no root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    [[nodiscard]] bool isActive() const { return m_active; }

private:
    qint64 m_saved = 0;
    void (*m_previous)(int) = SIG_ERR;
    bool m_active = false;
};

} // namespace TestSupport

/// Ends the test when `present` is false: a skip that says `missing` (a string literal such as
/// "Xvfb is not installed"), and in continuous integration a failure, since scripts/setup.sh
/// installs it there and a package dropped from it must not pass unnoticed.
#define REQUIRE_INSTALLED(present, missing)                                                        \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (TestSupport::underCI())                                                            \
                QFAIL(missing ", though scripts/setup.sh installs it");                            \
            QSKIP(missing);                                                                        \
        }                                                                                          \
    } while (false)
