#include "Mounter.h"

#include "Async.h"
#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"
#include "Volumes.h"

#include <QDir>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString mountsFolderName = QStringLiteral("Yestercopy-mounts");
constexpr int nameLimit = 80;
constexpr int uniqueLength = 6;

/// The first `limit` user-perceived characters of `text`.
QString firstCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == limit)
            return text.left(finder.position());
    }
    return text;
}

/// A mount folder's name: the start of the snapshot's name, "-" and part of a new UUID.
QString folderName(const QString &snapshotName)
{
    QString name = firstCharacters(snapshotName, nameLimit);
    // The name comes from tool output; a separator in it must not lead out of the base.
    name.replace(u'/', u'_');
    name.replace(QChar(u'\0'), u'_');
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(uniqueLength);
    return name + u'-' + unique;
}

/// Why the open folder `fd` above the base may not lead to it, or 0 when it may: only root or
/// this user may own it, and where others may write in it, they may not rename what is not
/// theirs (the sticky bit).
int unsafeAncestor(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return errno;
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return EPERM;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return EPERM;
    return 0;
}

/// The base folder, open, once it and every folder above it have passed their checks
/// (unsafeFolder(), unsafeAncestor()), so that no one else can move it or put a link on its
/// path; walked one folder at a time, never through a link. When `make` is set missing
/// folders are made on the way (0700). Otherwise, or when a check fails, the system's error
/// number in `error`.
FileDescriptor openBase(const QString &base, bool make, int &error)
{
    const QList<QByteArray> names = NativePath::encode(QDir::cleanPath(base)).split('/');
    if (!QDir::isAbsolutePath(base)) {
        error = EINVAL;
        return FileDescriptor(-1);
    }
    FileDescriptor fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return fd;
    }
    for (const QByteArray &name : names) {
        if (name.isEmpty())
            continue;
        if ((error = unsafeAncestor(fd.get())) != 0)
            return FileDescriptor(-1);
        if (make && ::mkdirat(fd.get(), name.constData(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return FileDescriptor(-1);
        }
        fd = FileDescriptor(
            ::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            error = errno;
            return fd;
        }
    }
    error = FileKit::unsafeFolder(fd.get());
    return error == 0 ? std::move(fd) : FileDescriptor(-1);
}

/// The identity of a mount folder as it was made.
struct MadeFolder
{
    dev_t device = 0;
    ino_t inode = 0;
};

/// Makes the folder `name` in `base` and gives its identity; the system's error when the
/// base or the new folder is not safe to mount on.
std::variant<MadeFolder, MountFolderError> makeMountFolder(const QString &base, const QString &name)
{
    const QString folder = QDir(base).filePath(name);
    int error = 0;
    const FileDescriptor baseFd = openBase(base, true, error);
    if (baseFd.get() < 0)
        return MountFolderError{error, folder};
    const QByteArray native = NativePath::encode(name);
    if (::mkdirat(baseFd.get(), native.constData(), 0700) != 0)
        return MountFolderError{errno, folder};
    const FileDescriptor made(::openat(baseFd.get(), native.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (made.get() < 0 || ::fstat(made.get(), &info) != 0)
        return MountFolderError{errno, folder};
    if (const int unsafe = FileKit::unsafeFolder(made.get()))
        return MountFolderError{unsafe, folder};
    return MadeFolder{info.st_dev, info.st_ino};
}

/// Right before the tool mounts on it: the base still passes its checks, and both the folder's
/// entry in it and the path the tool is given lead to the folder that was made.
std::optional<MountFolderError> checkMountFolder(const QString &base, const QString &name,
                                                 const MadeFolder &made)
{
    const QString folder = QDir(base).filePath(name);
    int error = 0;
    const FileDescriptor baseFd = openBase(base, false, error);
    if (baseFd.get() < 0)
        return MountFolderError{error, folder};
    struct stat entry, reached;
    if (::fstatat(baseFd.get(), NativePath::encode(name).constData(), &entry,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        ::stat(NativePath::encode(folder).constData(), &reached) != 0)
        return MountFolderError{errno, folder};
    const auto isMade = [&made](const struct stat &info) {
        return S_ISDIR(info.st_mode) && info.st_dev == made.device && info.st_ino == made.inode &&
               info.st_uid == ::geteuid();
    };
    if (!isMade(entry) || !isMade(reached))
        return MountFolderError{EPERM, folder};
    return std::nullopt;
}

/// rmdir(2) of `name` in `base`, through a base that passed its checks: removes only an
/// empty folder. The result does not matter to any caller: a folder that stays is swept at
/// the next launch.
void removeEmptyFolderIn(const QString &base, const QString &name)
{
    int error = 0;
    const FileDescriptor baseFd = openBase(base, false, error);
    if (baseFd.get() >= 0)
        (void)::unlinkat(baseFd.get(), NativePath::encode(name).constData(), AT_REMOVEDIR);
}

/// rmdir(2): removes `path` only when it is an empty folder; the result is not looked at.
void removeEmptyFolder(const QString &path)
{
    (void)::rmdir(NativePath::encode(path).constData());
}

/// The name of a run's own base up to its unique part.
QString ownBasePrefix()
{
    return mountsFolderName + u'-' + QString::number(::geteuid()) + u'-';
}

/// The open base `fd` carries the mark that every run's own base gets when it is made.
bool isMarkedBase(int fd)
{
    struct stat mark;
    return ::fstatat(fd, NativePath::encode(OwnMountBase::markName).constData(), &mark,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(mark.st_mode) && mark.st_uid == ::geteuid();
}

/// Removes the run's own base at `path`, open as `fd`, when nothing but its mark is left in
/// it. Only its holder may call this: no one else adds to the base meanwhile.
void removeOwnBase(const QString &path, int fd)
{
    const QByteArray mark = NativePath::encode(OwnMountBase::markName);
    const auto names = namesIn(fd);
    if (!names || (!names->isEmpty() && *names != QList<QByteArray>{mark}))
        return;
    (void)::unlinkat(fd, mark.constData(), 0);
    removeEmptyFolder(path);
}

/// A base of a run that is gone, held locked while it is swept.
struct AbandonedBase
{
    QString path;
    std::shared_ptr<FileDescriptor> lock;
};

/// The own bases in the temporary folder whose lock could be taken: their runs are gone.
/// Only folders of this user's that no one else may write in and that carry the mark are
/// looked at: a folder named alike is the user's own.
QList<AbandonedBase> abandonedBases()
{
    const QString folder = NativePath::temporaryFolder();
    const FileDescriptor folderFd(
        ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return {};
    const QByteArray prefix = NativePath::encode(ownBasePrefix());
    QList<AbandonedBase> found;
    for (const QByteArray &name : namesIn(folderFd.get()).value_or(QList<QByteArray>())) {
        if (!name.startsWith(prefix))
            continue;
        auto lock = std::make_shared<FileDescriptor>(::openat(
            folderFd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock->get() < 0 || FileKit::unsafeFolder(lock->get()) != 0 ||
            ::flock(lock->get(), LOCK_EX | LOCK_NB) != 0 || !isMarkedBase(lock->get()))
            continue;
        found.append({QDir(folder).filePath(NativePath::decode(name)), std::move(lock)});
    }
    return found;
}

/// Sweeps `bases[from]` and the ones after it in turn, removing each that is left empty.
QFuture<void> sweepBasesInTurn(const std::shared_ptr<const CommandRunner> &runner,
                               const QList<AbandonedBase> &bases, qsizetype from)
{
    if (from >= bases.size())
        return QtFuture::makeReadyFuture();
    const AbandonedBase base = bases.at(from);
    return SystemMounter(runner, base.path)
        .sweep()
        .then([runner, bases, from, base] {
            // Still locked: no new run can have taken it meanwhile.
            removeOwnBase(base.path, base.lock->get());
            return sweepBasesInTurn(runner, bases, from + 1);
        })
        .unwrap();
}

MountResult finishMount(const QString &base, const QString &name, const CommandResult &result)
{
    const QString folder = QDir(base).filePath(name);
    if (result.status == 0)
        return MountResult::mounted(folder);
    removeEmptyFolderIn(base, name);
    const QString output = result.output.trimmed();
    const QString lowered = output.toLower();
    if (lowered.contains(u"not permitted") || lowered.contains(u"permission denied"))
        return MountResult::failed(MountError::notPermitted(output));
    if (output.isEmpty())
        return MountResult::failed(
            MountError::failed(QStringLiteral("mount_apfs status %1").arg(result.status)));
    return MountResult::failed(MountError::failed(output));
}

QFuture<UnmountResult> unmountWith(const std::shared_ptr<const CommandRunner> &runner,
                                   const QString &folder)
{
    return runner->run(Tools::umount, {folder})
        .then([runner, folder](const CommandResult &result) -> QFuture<UnmountResult> {
            if (result.status == 0) {
                removeEmptyFolder(folder);
                return Async::ready(UnmountResult());
            }
            return runner->run(Tools::diskutil, {QStringLiteral("unmount"), folder})
                .then([folder](const CommandResult &fallback) -> UnmountResult {
                    if (fallback.status != 0)
                        return MountError::stillMounted(folder);
                    removeEmptyFolder(folder);
                    return std::nullopt;
                });
        })
        .unwrap();
}

/// Unmounts `folders[from]` and the ones after it, one after the other, ignoring failures.
QFuture<void> unmountInTurn(const std::shared_ptr<const CommandRunner> &runner,
                            const QStringList &folders, qsizetype from)
{
    if (from >= folders.size())
        return QtFuture::makeReadyFuture();
    return unmountWith(runner, folders.at(from))
        .then([runner, folders, from](const UnmountResult &) {
            return unmountInTurn(runner, folders, from + 1);
        })
        .unwrap();
}

/// Removes the empty folders in `base`, acting only through a base that passed its checks.
void removeEmptyFoldersIn(const QString &base)
{
    int error = 0;
    const FileDescriptor baseFd = openBase(base, false, error);
    if (baseFd.get() < 0)
        return;
    for (const QByteArray &name : namesIn(baseFd.get()).value_or(QList<QByteArray>()))
        (void)::unlinkat(baseFd.get(), name.constData(), AT_REMOVEDIR);
}

/// The base passes its checks; it is not made when missing.
bool isSafeBase(const QString &base)
{
    int error = 0;
    return openBase(base, false, error).get() >= 0;
}

/// `path` without a leading "/private" in front of a further "/". Any folder there: the mount
/// table may list a mount point below the base in its "/private" form wherever the base lies,
/// unlike the restorer's canonical paths, which drop it only before "/var/" and "/tmp/".
QStringView withoutPrivate(QStringView path)
{
    static constexpr QStringView prefix = u"/private/";
    return path.startsWith(prefix) ? path.mid(prefix.size() - 1) : path;
}

/// Of the `leftovers` in `base`, those that a mount of this application left: a folder of the
/// base itself, named as a mount folder is, mounted read-only. Any other mount there is the
/// user's.
QStringList snapshotMounts(const QStringList &leftovers, const QString &base)
{
    static const QRegularExpression mountFolderName(
        QStringLiteral("^.+-[0-9a-f]{%1}$").arg(uniqueLength),
        QRegularExpression::DotMatchesEverythingOption);
    const QString cleanBase = withoutPrivate(QDir::cleanPath(base)).toString();
    QStringList found;
    for (const QString &point : leftovers) {
        const QString clean = QDir::cleanPath(point);
        const qsizetype slash = clean.lastIndexOf(u'/');
        struct statvfs info;
        if (withoutPrivate(QStringView(clean).left(slash)) == cleanBase &&
            mountFolderName.match(clean.mid(slash + 1)).hasMatch() &&
            ::statvfs(NativePath::encode(point).constData(), &info) == 0 &&
            (info.f_flag & ST_RDONLY) != 0)
            found.append(point);
    }
    return found;
}

} // namespace

QString MountError::description() const
{
    switch (kind) {
    case Kind::notPermitted:
        return QStringLiteral("macOS didn't allow Yestercopy to open the snapshot. Turn on Full "
                              "Disk Access for Yestercopy (Help explains how), then try again.");
    case Kind::failed:
        return QStringLiteral("The snapshot couldn't be opened: ") + payload;
    case Kind::stillMounted:
        return QStringLiteral("The snapshot at ") + payload +
               QStringLiteral(" is still open; Yestercopy will try again when it quits.");
    }
    return payload;
}

QString MountFolderError::description() const
{
    return path + QStringLiteral(": ") + qt_error_string(code);
}

QString MountFailure::description() const
{
    return std::visit([](const auto &error) { return error.description(); }, m_error);
}

SystemMounter::SystemMounter(std::shared_ptr<const CommandRunner> runner, QString base)
    : m_runner(std::move(runner))
    , m_base(std::move(base))
{}

QString SystemMounter::defaultBase()
{
    // A folder of this user's own: in the shared temporary folder another user could make the
    // base first, or swap a mount folder for a link before the mount.
    const QString own = NativePath::privateFolder(QStringLiteral("yestercopy"));
    return own.isEmpty() ? QString() : QDir(own).filePath(mountsFolderName);
}

std::unique_ptr<OwnMountBase> OwnMountBase::make()
{
    const QString folder = NativePath::temporaryFolder();
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern =
            NativePath::encode(QDir(folder).filePath(ownBasePrefix() + QStringLiteral("XXXXXX")));
        if (!::mkdtemp(pattern.data()))
            return nullptr;
        FileDescriptor lock(
            ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The mark comes once the lock is held: a sweep that takes a base's lock and finds the
        // mark knows that its run is gone; until then the sweep passes it by.
        if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            const FileDescriptor mark(::openat(lock.get(), NativePath::encode(markName).constData(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                               0600));
            if (mark.get() >= 0)
                return std::unique_ptr<OwnMountBase>(
                    new OwnMountBase(NativePath::decode(pattern), std::move(lock)));
        }
        (void)::rmdir(pattern.constData());
    }
    return nullptr;
}

OwnMountBase::OwnMountBase(QString path, FileDescriptor lock)
    : m_path(std::move(path))
    , m_lock(std::move(lock))
{}

OwnMountBase::~OwnMountBase()
{
    // Its mount folders went with their unmounts; one that stays mounted keeps the base, with
    // its mark, for the sweep of a later launch.
    removeOwnBase(m_path, m_lock.get());
}

QStringList SystemMounter::mountArguments(const LocalSnapshot &snapshot, const VolumeInfo &volume,
                                          const QString &folder)
{
    return {QStringLiteral("-o"), QStringLiteral("rdonly,nobrowse"),
            QStringLiteral("-s"), snapshot.name,
            volume.mountPoint,    folder};
}

QFuture<MountResult> SystemMounter::mount(const LocalSnapshot &snapshot,
                                          const VolumeInfo &volume) const
{
    const QString base = m_base;
    const QString name = folderName(snapshot.name);
    const QString folder = QDir(base).filePath(name);
    const QStringList arguments = mountArguments(snapshot, volume, folder);
    return Async::run([base, name] { return makeMountFolder(base, name); })
        .then([runner = m_runner, base, name, arguments](
                  const std::variant<MadeFolder, MountFolderError> &made) -> QFuture<MountResult> {
            if (const auto *error = std::get_if<MountFolderError>(&made))
                return Async::ready(MountResult::failed(*error));
            if (const auto error = checkMountFolder(base, name, std::get<MadeFolder>(made))) {
                removeEmptyFolderIn(base, name);
                return Async::ready(MountResult::failed(*error));
            }
            return runner->run(Tools::mountAPFS, arguments)
                .then([base, name](const CommandResult &result) {
                    return finishMount(base, name, result);
                });
        })
        .unwrap();
}

QFuture<UnmountResult> SystemMounter::unmount(const QString &folder) const
{
    return unmountWith(m_runner, folder);
}

QStringList SystemMounter::leftoverMounts() const
{
    return leftovers(Volumes::mountPoints(), m_base);
}

QStringList SystemMounter::leftovers(const QStringList &mountPoints, const QString &base)
{
    QString below = withoutPrivate(QDir::cleanPath(base)).toString();
    if (!below.endsWith(u'/'))
        below += u'/';
    QStringList found;
    for (const QString &mountPoint : mountPoints) {
        const QStringView point = withoutPrivate(mountPoint);
        // The base itself (listed with a final "/") is not below itself.
        if (point.size() > below.size() && point.startsWith(below))
            found.append(mountPoint);
    }
    return found;
}

QFuture<void> SystemMounter::sweep() const
{
    // The futures may outlive this mounter: they hold copies of what they need.
    const QString base = m_base;
    // Below a base that is a link, or someone else's, nothing is unmounted or removed.
    return Async::run([base] {
               return isSafeBase(base)
                          ? snapshotMounts(leftovers(Volumes::mountPoints(), base), base)
                          : QStringList();
           })
        .then([runner = m_runner](const QStringList &folders) {
            return unmountInTurn(runner, folders, 0);
        })
        .unwrap()
        .then([base] { removeEmptyFoldersIn(base); });
}

QFuture<void> SystemMounter::sweepAbandonedBases(const std::shared_ptr<const CommandRunner> &runner)
{
    return Async::run(abandonedBases)
        .then([runner](const QList<AbandonedBase> &bases) {
            return sweepBasesInTurn(runner, bases, 0);
        })
        .unwrap();
}

FolderMounter::FolderMounter(QHash<QString, QString> folders)
    : m_folders(std::move(folders))
{}

QStringList FolderMounter::mounted() const
{
    const QMutexLocker lock(&m_mutex);
    return m_mounted;
}

void FolderMounter::setMounted(QStringList folders)
{
    const QMutexLocker lock(&m_mutex);
    m_mounted = std::move(folders);
}

QStringList FolderMounter::unmounted() const
{
    const QMutexLocker lock(&m_mutex);
    return m_unmounted;
}

void FolderMounter::setUnmounted(QStringList folders)
{
    const QMutexLocker lock(&m_mutex);
    m_unmounted = std::move(folders);
}

QFuture<MountResult> FolderMounter::mount(const LocalSnapshot &snapshot, const VolumeInfo &) const
{
    const auto found = m_folders.constFind(snapshot.name);
    if (found == m_folders.cend())
        return Async::ready(MountResult::failed(
            MountError::notPermitted(QStringLiteral("Operation not permitted"))));
    const QMutexLocker lock(&m_mutex);
    m_mounted.append(*found);
    return Async::ready(MountResult::mounted(*found));
}

QFuture<UnmountResult> FolderMounter::unmount(const QString &folder) const
{
    const QMutexLocker lock(&m_mutex);
    m_unmounted.append(folder);
    m_mounted.removeAll(folder);
    return Async::ready(UnmountResult());
}
