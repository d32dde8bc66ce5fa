#include "Trash.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "FileOperations.h"
#include "NativePath.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileKit;

namespace {

FileError trashError(const QString &path, int error)
{
    return {QStringLiteral("Couldn't move “%1” to the Trash: %2")
                .arg(NativePath::inSentence(path), systemError(error))};
}

/// The Trash entry of an item in a freedesktop Trash ("Trash", ".Trash-<uid>" or
/// ".Trash/<uid>", holding "files/<name>" beside "info/<name>.trashinfo"), or an empty string
/// for an item elsewhere.
QString trashInfoOf(const QString &pathInTrash)
{
    const QString files = folderOf(pathInTrash);
    const QString trash = folderOf(files);
    const QString trashName = lastComponent(trash);
    if (lastComponent(files) != u"files" ||
        (trashName != u"Trash" && !trashName.startsWith(u".Trash-") &&
         lastComponent(folderOf(trash)) != u".Trash"))
        return {};
    return joined(joined(trash, QStringLiteral("info")),
                  lastComponent(pathInTrash) + QStringLiteral(".trashinfo"));
}

/// One Trash folder, open: its "files" and "info" folders.
struct TrashFolder
{
    FileDescriptor files{-1};
    FileDescriptor info{-1};
    QString filesPath;
};

/// Opens (making them 0700 where missing) the "files" and "info" folders of the Trash at
/// `trash`, which is open as `trashFd`.
int openTrashFolders(int trashFd, const QString &trash, TrashFolder &folder)
{
    for (const char *name : {"files", "info"}) {
        if (::mkdirat(trashFd, name, 0700) != 0 && errno != EEXIST)
            return errno;
    }
    folder.files =
        FileDescriptor(::openat(trashFd, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    folder.info =
        FileDescriptor(::openat(trashFd, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.files.get() < 0 || folder.info.get() < 0)
        return errno;
    folder.filesPath = joined(trash, QStringLiteral("files"));
    return 0;
}

/// Opens the folder `name` in the open folder `parent`, making it 0700 first when missing;
/// only a real folder of this user's, never a link. A folder that cannot be made is reported
/// with the system's own reason.
FileDescriptor openOwnFolder(int parent, const QByteArray &name, int &error)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return FileDescriptor(-1);
    }
    FileDescriptor fd(
        ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = errno;
        return FileDescriptor(-1);
    }
    if (st.st_uid != ::geteuid()) {
        error = EPERM;
        return FileDescriptor(-1);
    }
    return fd;
}

/// The Trash for an item on the device `device` whose folder is `folder`: the home Trash when
/// it is on the same file system, else the Trash at the top of the item's file system
/// ("$topdir/.Trash/$uid" when an administrator made "$topdir/.Trash", else
/// "$topdir/.Trash-$uid"). The system's error number when there is none.
int findTrash(dev_t device, const QString &folder, TrashFolder &trash)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty() && QDir().mkpath(dataHome)) {
        struct stat home;
        if (::stat(NativePath::encode(dataHome).constData(), &home) == 0 && home.st_dev == device) {
            const QString path = joined(dataHome, QStringLiteral("Trash"));
            if (::mkdir(NativePath::encode(path).constData(), 0700) != 0 && errno != EEXIST)
                return errno;
            const FileDescriptor fd(
                ::open(NativePath::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd.get() < 0)
                return errno;
            return openTrashFolders(fd.get(), path, trash);
        }
    }

    // The top of the item's file system: the highest folder above it on the same device.
    QString top = folder;
    while (top != u'/') {
        struct stat above;
        if (::stat(NativePath::encode(folderOf(top)).constData(), &above) != 0 ||
            above.st_dev != device)
            break;
        top = folderOf(top);
    }
    const FileDescriptor topFd(
        ::open(NativePath::encode(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (topFd.get() < 0)
        return errno;
    const QByteArray uid = QByteArray::number(::geteuid());
    int error = EXDEV;
    struct stat shared;
    if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const FileDescriptor sharedFd(
            ::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.get() >= 0) {
            const FileDescriptor own = openOwnFolder(sharedFd.get(), uid, error);
            if (own.get() >= 0)
                return openTrashFolders(
                    own.get(), joined(top, QStringLiteral(".Trash/") + QString(uid)), trash);
        }
    }
    const FileDescriptor own = openOwnFolder(topFd.get(), ".Trash-" + uid, error);
    if (own.get() < 0)
        return error;
    return openTrashFolders(own.get(), joined(top, QStringLiteral(".Trash-") + QString(uid)),
                            trash);
}

} // namespace

Expected<QString, FileError> Trasher::trashEntry(int, const QByteArray &name, const QByteArray &,
                                                 const QString &path)
{
    return trash(joined(folderOf(absoluteClean(path)), NativePath::decode(name)));
}

Expected<QString, FileError> SystemTrash::trash(const QString &path)
{
    const OpenedEntry entry(path);
    if (!entry.isOpen())
        return trashError(path, entry.error());
    return trashEntry(entry.entry().folder, entry.entry().name, entry.entry().name, path);
}

Expected<QString, FileError> SystemTrash::trashEntry(int folder, const QByteArray &name,
                                                     const QByteArray &as, const QString &path)
{
    struct stat item;
    if (::fstatat(folder, name.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return trashError(path, errno);
    QString folderPath = pathOfFolder(folder);
    if (folderPath.isEmpty())
        folderPath = resolvedAsFarAsExists(folderOf(absoluteClean(path)));
    TrashFolder trash;
    if (const int error = findTrash(item.st_dev, folderPath, trash))
        return trashError(path, error);

    const QByteArray original =
        NativePath::encode(folderPath) + (folderPath == u'/' ? "" : "/") + as;
    const QByteArray record =
        "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toUtf8() +
        "\n";
    constexpr qsizetype infoSuffix = sizeof(".trashinfo") - 1;
    for (int n = 1; n < 100'000; ++n) {
        const QByteArray number = n == 1 ? QByteArray() : '.' + QByteArray::number(n);
        // The entry's name and its info file's name must both fit the name limit.
        const QByteArray candidate =
            NativePath::wholeCharacters(as, NAME_MAX - infoSuffix - number.size()).toByteArray() +
            number;
        const QByteArray infoName = candidate + ".trashinfo";
        FileDescriptor info(::openat(trash.info.get(), infoName.constData(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (info.get() < 0) {
            if (errno == EEXIST)
                continue;
            return trashError(path, errno);
        }
        const bool written =
            ::write(info.get(), record.constData(), record.size()) == record.size();
        if (info.close() != 0 || !written) {
            const int error = errno ? errno : EIO;
            ::unlinkat(trash.info.get(), infoName.constData(), 0);
            return trashError(path, error);
        }
        // The info file, made exclusively, holds the name against every other Trash user.
        const int error =
            renameWithoutReplacing(folder, name, trash.files.get(), candidate, m_rename);
        if (error == 0)
            return joined(trash.filesPath, NativePath::decode(candidate));
        ::unlinkat(trash.info.get(), infoName.constData(), 0);
        if (error != EEXIST)
            return trashError(path, error);
    }
    return trashError(path, EEXIST);
}

QString SystemTrash::trashInfoPath(const QString &pathInTrash)
{
    const QString info = trashInfoOf(pathInTrash);
    if (info.isEmpty())
        return {};
    const FileDescriptor fd(::open(NativePath::encode(info).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || !isRegularFile(fd.get()))
        return {};
    QByteArray text(64 * 1024, '\0');
    const ssize_t length = ::read(fd.get(), text.data(), text.size());
    text.truncate(std::max<ssize_t>(length, 0));
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("Path="))
            return QString::fromLatin1(line.mid(5).trimmed());
    }
    return {};
}

void SystemTrash::forgetTrashInfo(const QString &pathInTrash)
{
    const QString info = trashInfoOf(pathInTrash);
    struct stat st;
    if (!info.isEmpty() && ::lstat(NativePath::encode(info).constData(), &st) == 0 &&
        S_ISREG(st.st_mode))
        ::unlink(NativePath::encode(info).constData());
}
