/*
 * Implements the test helpers. TempTree builds files, folders and links byte-exact from
 * NativePath-encoded names inside a QTemporaryDir that others may read and search, and removes it
 * through removeTree, which walks depth-first without crossing devices. BindMount,
 * SystemRootScope, Unprivileged and FileSizeLimit each change one piece of process or thread state
 * in their constructor and undo it in their destructor, so a test keeps one on the stack for as
 * long as the change must last.
 */
#include "TestSupport.h"

#include "NativePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

bool underCI()
{
    // An unset or non-numeric variable reads as 0, which counts as outside CI.
    return qEnvironmentVariableIntValue("YESTERCOPY_CI") != 0;
}

TempTree::TempTree()
{
    // Readable by others, so that Unprivileged threads can reach what lies inside.
    QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther |
                                            QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
}

TempTree::~TempTree()
{
    // QTemporaryDir cannot remove names that are not UTF-8.
    if (m_dir.isValid())
        removeTree(m_dir.path());
}

namespace {

/// Removes `path` (on the device `device`) and what is below it, opening up folders first.
void removeBelow(const QByteArray &path, dev_t device)
{
    struct stat info;
    // lstat, so a link is unlinked itself and never followed; a path that is already gone ends
    // here quietly.
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    // A folder of another file system (a mount a test left) keeps what it shows.
    if (info.st_dev != device)
        return;
    ::chmod(path.constData(), (info.st_mode & 07777) | S_IRWXU);
    // The chmod just before gives the owner full rights, so even a folder left at mode 000 can be
    // listed and emptied.
    if (DIR *folder = ::opendir(path.constData())) {
        // Names are gathered and the stream is closed before recursing, so only one folder handle
        // is open at a time however deep the tree goes.
        QList<QByteArray> names;
        while (const dirent *entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(folder);
        for (const QByteArray &name : std::as_const(names))
            removeBelow(path + '/' + name, device);
    }
    ::rmdir(path.constData());
}

} // namespace

void removeTree(const QString &path)
{
    // The device of the top entry becomes the one every folder below must share to be entered.
    const QByteArray native = NativePath::encode(path);
    struct stat info;
    if (::lstat(native.constData(), &info) == 0)
        removeBelow(native, info.st_dev);
}

QString TempTree::path(const QString &relative) const
{
    // An empty `relative` gives the tree's own root.
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

namespace {

/// Makes `path` and its missing parents, byte-exact.
void makeFolders(const QByteArray &path)
{
    // For "/t/a/b", end stops at 2 and 4 and then at the full length, making "/t", "/t/a" and
    // "/t/a/b"; starting at 1 skips the empty name before a leading slash, and mkdir failing on an
    // existing folder is ignored.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end == path.size() || path.at(end) == '/')
            ::mkdir(path.left(end).constData(), 0755);
    }
}

QByteArray folderOf(const QByteArray &path)
{
    // For "/t/a/f" the last slash sits at 4, giving "/t/a"; for "/f" it sits at 0, and the minimum
    // of 1 keeps "/".
    return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
}

} // namespace

QString TempTree::file(const QString &relative, const QByteArray &contents,
                       const QDateTime &modified)
{
    const QString full = path(relative);
    const QByteArray native = NativePath::encode(full);
    makeFolders(folderOf(native));
    // O_TRUNC makes writing an existing file replace its bytes; a failed open or a short write
    // stops the whole test program.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, contents.constData(), contents.size()) != contents.size())
        qFatal("cannot write %s", qPrintable(full));
    ::close(fd);
    if (modified.isValid())
        setModified(full, modified);
    return full;
}

QString TempTree::folder(const QString &relative)
{
    const QString full = path(relative);
    makeFolders(NativePath::encode(full));
    return full;
}

QString TempTree::symlink(const QString &relative, const QString &target)
{
    const QString full = path(relative);
    const QByteArray native = NativePath::encode(full);
    makeFolders(folderOf(native));
    ::unlink(native.constData());
    // symlink refuses an existing name, so the unlink just before lets a link be replaced.
    if (::symlink(NativePath::encode(target).constData(), native.constData()) != 0)
        qFatal("cannot link %s", qPrintable(full));
    return full;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool hasEnded(qint64 pid)
{
    // "pid (comm) state …"; the name may hold spaces and parentheses.
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    // For "12 (a) b) S 1", the last ')' sits at 9 and 9 + 2 lands on 'S'. An unreadable file is
    // empty, giving -1 + 2 = 1, which reads as ended.
    const qsizetype state = stat.lastIndexOf(')') + 2;
    return state < 2 || state >= stat.size() || stat[state] == 'Z' || stat[state] == 'X';
}

bool setModified(const QString &path, const QDateTime &when)
{
    // utimensat works for files and folders alike and does not follow a final link.
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    // 1500 ms gives 1 s and 500,000,000 ns, set alike for access and modification.
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
    return utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW) ==
           0;
}

BindMount::BindMount(const QString &source, const QString &target, bool readOnly)
    : m_target(QFile::encodeName(target))
{
    if (::mount(QFile::encodeName(source).constData(), m_target.constData(), nullptr, MS_BIND,
                nullptr) != 0) {
        // m_mounted stays false here, so the destructor unmounts nothing.
        m_error = qt_error_string(errno);
        return;
    }
    m_mounted = true;
    // A bind mount takes the read-only flag only on a second, remounting call.
    if (readOnly && ::mount(nullptr, m_target.constData(), nullptr,
                            MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        m_error = qt_error_string(errno);
}

BindMount::~BindMount()
{
    // A busy mount falls back to a lazy detach.
    if (m_mounted && ::umount2(m_target.constData(), 0) != 0)
        ::umount2(m_target.constData(), MNT_DETACH);
}

SystemRootScope::SystemRootScope(const QString &root)
{
    qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root));
}

SystemRootScope::~SystemRootScope()
{
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
}

Unprivileged::Unprivileged()
{
    if (geteuid() == 0) {
        // Per-thread: only file-system checks of this thread lose root's overrides.
        setfsgid(65534);
        setfsuid(65534);
        m_changed = true;
    }
}

Unprivileged::~Unprivileged()
{
    if (m_changed) {
        // The user comes back first, because restoring the fsgid needs fsuid 0.
        setfsuid(0);
        setfsgid(0);
    }
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_saved = qint64(limit.rlim_cur);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    m_previous = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops; the hard one is kept, so raising the soft limit back later needs
    // no privilege.
    limit.rlim_cur = rlim_t(bytes);
    m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_active) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(m_saved);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // m_previous stays SIG_ERR when getrlimit failed, so only a handler that was replaced is put
    // back.
    if (m_previous != SIG_ERR)
        ::signal(SIGXFSZ, m_previous);
}

} // namespace TestSupport
