/*
 * Small path and message helpers: joining and splitting clean paths, resolving links as far as a
 * path exists, naming an open folder's current path, wording read failures, vetting a folder's
 * owner and permissions, and renaming without replacing. The rename falls back to a
 * look-then-rename when the file system rejects the no-replace flag.
 */
#include "FileKit.h"

#include "NativePath.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileKit {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // For example, "/a/b" gives "/a", while "/a" (slash at 0) and a name with no slash (-1) both
    // give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return QDir::cleanPath(path).section(u'/', -1);
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

QString resolvedAsFarAsExists(const QString &path)
{
    QString head = path;
    QString tail;
    // Moves one component at a time from `head` to the front of `tail` until realPath() answers
    // for `head`. For example, "/x/y/z" with only "/x" existing resolves "/x" and appends "y/z".
    while (true) {
        if (const QString real = NativePath::realPath(head); !real.isEmpty())
            return tail.isEmpty() ? real : joined(real, tail);
        // Not even the root resolved, so the path comes back as given.
        if (head == u'/' || head.isEmpty())
            return path;
        const QString name = lastComponent(head);
        tail = tail.isEmpty() ? name : name + u'/' + tail;
        head = folderOf(head);
    }
}

QString pathOfFolder(int fd)
{
    // The /proc link names the folder where it is now, so a folder renamed after opening still
    // reports its present path.
    return NativePath::realPath(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

FileError readError(const QString &source, int error)
{
    return {QStringLiteral("Couldn't read “%1” from the earlier copy: %2")
                .arg(NativePath::inSentence(source), systemError(error))};
}

int unsafeFolder(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return EPERM;
    return 0;
}

int renameWithoutReplacing(int fromFolder, const QByteArray &from, int toFolder,
                           const QByteArray &to, Rename rename)
{
    if (rename(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Only these two say the flag is not taken; any other error is the rename's own answer.
    if (error != EINVAL && error != ENOSYS)
        return error;
    // The file system cannot refuse to replace by itself. What stands at `to` is looked for
    // first; a caller that needs it closed against others reserves the name itself (the
    // Trash's info file does).
    struct stat there;
    if (::fstatat(toFolder, to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return rename(fromFolder, from.constData(), toFolder, to.constData(), 0) == 0 ? 0 : errno;
}

} // namespace FileKit
