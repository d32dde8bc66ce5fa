#include "FileOperations.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"

#include <QHash>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace FileKit;

namespace {

// Long names and folders are cut so that the reason after them fits a two-line message.
constexpr qsizetype nameLimit = 48;

FileError writeError(const QString &item, int error)
{
    return {
        QStringLiteral("Couldn't write the restored “%1” to “%2”: %3")
            .arg(NativePath::inSentence(NativePath::cutInMiddle(lastComponent(item), nameLimit)),
                 NativePath::inSentence(
                     NativePath::cutInMiddle(folderOf(absoluteClean(item)), nameLimit)),
                 systemError(error))};
}

FileError moveError(const EntryRef &source, const EntryRef &target, const QString &item, int error)
{
    if (!item.isEmpty())
        return writeError(item, error);
    return {QStringLiteral("Couldn't move “%1” to “%2”: %3")
                .arg(NativePath::inSentence(source.path), NativePath::inSentence(target.path),
                     systemError(error))};
}

} // namespace

FileError withUnfinishedCopyLeft(const FileError &failure, const QString &item)
{
    return failure.followedBy(
        QStringLiteral("The unfinished copy of “%1” couldn't be removed.")
            .arg(NativePath::inSentence(NativePath::cutInMiddle(lastComponent(item), nameLimit))));
}

// ---- open entries ----

OpenedEntry::OpenedEntry(const QString &path)
    : m_path(absoluteClean(path))
{
    m_name = NativePath::encode(lastComponent(m_path));
    if (m_path == u'/' || m_name.isEmpty()) {
        m_error = EINVAL;
        return;
    }
    m_folder = ::open(NativePath::encode(folderOf(m_path)).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        m_error = errno;
}

OpenedEntry::~OpenedEntry()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

bool EntryRef::isPresent() const
{
    struct stat st;
    return folder >= 0 && ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

EntryRef OpenedEntry::sibling(const QByteArray &name) const
{
    return {m_folder, name, joined(folderOf(m_path), NativePath::decode(name))};
}

bool OpenedEntry::holds(const QByteArray &name) const
{
    return EntryRef{m_folder, name, {}}.isPresent();
}

QString OpenedEntry::folderPath() const
{
    if (m_folder < 0)
        return {};
    const QString path = pathOfFolder(m_folder);
    return path.isEmpty() ? resolvedAsFarAsExists(folderOf(m_path)) : path;
}

// ---- file operations ----

/// One copy under way.
struct FileOperations::Copy
{
    int top = -1; ///< the folder the copy is made in
    QString item; ///< what a failure to write names
    FileOperations::StopTest stopped = nullptr;
    /// Files with more than one link, by device and inode: where their first copy went,
    /// relative to `top`.
    QHash<QPair<quint64, quint64>, QByteArray> links;
};

namespace {

bool isAccessControlList(const char *name)
{
    return std::strcmp(name, "system.posix_acl_access") == 0 ||
           std::strcmp(name, "system.posix_acl_default") == 0;
}

/// A new item takes the default access-control list of its folder; the copy keeps none.
void dropAccessControlLists(int fd)
{
    ::fremovexattr(fd, "system.posix_acl_access");
    ::fremovexattr(fd, "system.posix_acl_default");
}

enum class Side { read, write };

/// Copies the extended attributes of `from` to `to`, leaving out access-control lists. An
/// attribute the target cannot take (not supported there, or a namespace this user may not
/// set) is left out, as "cp -a" does; the side that failed otherwise.
std::optional<std::pair<Side, int>> copyAttributes(int from, int to)
{
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP ? std::nullopt : std::optional(std::pair(Side::read, errno));
    QByteArray names(length, '\0');
    length = ::flistxattr(from, names.data(), names.size());
    if (length < 0)
        return std::pair(Side::read, errno);
    names.truncate(length);
    QByteArray value;
    for (qsizetype at = 0; at < names.size();) {
        const char *name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        if (isAccessControlList(name))
            continue;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA)
                continue;
            return std::pair(Side::read, errno);
        }
        value.resize(size);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0)
            return std::pair(Side::read, errno);
        if (::fsetxattr(to, name, value.constData(), got, 0) != 0 && errno != ENOTSUP &&
            errno != EPERM && errno != EACCES)
            return std::pair(Side::write, errno);
    }
    return std::nullopt;
}

} // namespace

Expected<void, FileError> FileOperations::copy(const EntryRef &source, const EntryRef &target,
                                               const QString &item, StopTest stopped)
{
    Copy copy;
    copy.top = target.folder;
    copy.item = item.isEmpty() ? target.path : item;
    copy.stopped = stopped;
    struct stat st;
    if (::fstatat(target.folder, target.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return writeError(copy.item, EEXIST);
    // A folder copied into itself would never end.
    if (::fstatat(source.folder, source.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
        const QString realSource = resolvedAsFarAsExists(source.path);
        const QString realTarget = pathOfFolder(target.folder);
        if (realTarget == realSource || realTarget.startsWith(joined(realSource, {})))
            return writeError(copy.item, EINVAL);
    }

    bool made = false;
    auto result = copyEntry(copy, source.folder, source.name, source.path, target.folder,
                            target.name, target.name, made);
    // One sync of the file system for the whole copy, its name in its folder included: a sync
    // of each file and folder commits the file system's journal once for each, many times
    // slower than the disk. `target.folder` was opened before the copy began, so a write-back
    // of any file made that failed is reported here.
    if (result) {
        if (const int error = syncFileSystem(target.folder))
            result = writeError(copy.item, error);
    }
    if (!result && made && !remove(target))
        return withUnfinishedCopyLeft(result.error(), copy.item);
    return result;
}

Expected<void, FileError> FileOperations::copyEntry(Copy &copy, int sourceFolder,
                                                    const QByteArray &sourceName,
                                                    const QString &sourcePath, int targetFolder,
                                                    const QByteArray &targetName,
                                                    const QByteArray &relative, bool &made)
{
    // A run that ends breaks a restore's copy off; the caller removes what it made.
    if (copy.stopped && copy.stopped())
        return writeError(copy.item, ECANCELED);
    const char *from = sourceName.constData();
    const char *to = targetName.constData();
    struct stat st;
    if (::fstatat(sourceFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return readError(sourcePath, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};

    // Sockets and devices are the system's, not the user's data: they are left out.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
        !S_ISFIFO(st.st_mode))
        return {};

    // A second link to a file already copied becomes a link to that copy.
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        const QPair<quint64, quint64> key(st.st_dev, st.st_ino);
        if (const auto first = copy.links.constFind(key); first != copy.links.cend()) {
            if (::linkat(copy.top, first->constData(), targetFolder, to, 0) != 0)
                return writeError(copy.item, errno);
            made = true;
            return {};
        }
        copy.links.insert(key, relative);
    }

    if (S_ISLNK(st.st_mode)) {
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(sourceFolder, from, link.data(), link.size());
        if (length < 0)
            return readError(sourcePath, errno);
        link.truncate(length);
        if (::symlinkat(link.constData(), targetFolder, to) != 0)
            return writeError(copy.item, errno);
        made = true;
        // A link's own time is kept where the file system allows it; nothing hangs on it.
        ::utimensat(targetFolder, to, times, AT_SYMLINK_NOFOLLOW);
        return {};
    }

    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifoat(targetFolder, to, 0600) != 0)
            return writeError(copy.item, errno);
        made = true;
        // Opened without waiting for a writer, so that it can be set up like a file.
        const FileDescriptor fifo(
            ::openat(targetFolder, to, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fifo.get() < 0)
            return writeError(copy.item, errno);
        dropAccessControlLists(fifo.get());
        if (::fchmod(fifo.get(), st.st_mode & 01777) != 0 || ::futimens(fifo.get(), times) != 0)
            return writeError(copy.item, errno);
        return {};
    }

    if (S_ISDIR(st.st_mode)) {
        const FileDescriptor source(
            ::openat(sourceFolder, from, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            return readError(sourcePath, errno);
        if (::mkdirat(targetFolder, to, 0700) != 0)
            return writeError(copy.item, errno);
        made = true;
        const FileDescriptor target(
            ::openat(targetFolder, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (target.get() < 0)
            return writeError(copy.item, errno);
        dropAccessControlLists(target.get());
        if (auto copied = copyFolder(copy, source.get(), target.get(), sourcePath, relative);
            !copied)
            return copied;
        // Permissions and times last: a read-only folder must still take its entries, and
        // every entry made inside changes the folder's time.
        return finish(copy, source.get(), target.get(), st.st_mode & 07777, times, sourcePath);
    }

    const FileDescriptor source(::openat(sourceFolder, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.get() < 0)
        return readError(sourcePath, errno);
    // What was opened is what was looked at, not something put there since.
    struct stat opened;
    if (::fstat(source.get(), &opened) != 0)
        return readError(sourcePath, errno);
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return readError(sourcePath, ESTALE);
    FileDescriptor target(
        ::openat(targetFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        return writeError(copy.item, errno);
    made = true;
    dropAccessControlLists(target.get());
    if (auto copied = copyContents(source.get(), target.get(), sourcePath, copy.item, copy.stopped);
        !copied)
        return copied;
    // Set-user/group-ID bits do not travel to a copy that someone else may own.
    if (auto finished =
            finish(copy, source.get(), target.get(), st.st_mode & 01777, times, sourcePath);
        !finished)
        return finished;
    if (target.close() != 0)
        return writeError(copy.item, errno);
    return {};
}

Expected<void, FileError> FileOperations::finish(Copy &copy, int from, int to, mode_t mode,
                                                 const struct timespec times[2],
                                                 const QString &sourcePath)
{
    if (const auto failed = copyAttributes(from, to))
        return failed->first == Side::read ? readError(sourcePath, failed->second)
                                           : writeError(copy.item, failed->second);
    if (::fchmod(to, mode) != 0 || ::futimens(to, times) != 0)
        return writeError(copy.item, errno);
    return {};
}

Expected<void, FileError> FileOperations::copyFolder(Copy &copy, int from, int to,
                                                     const QString &sourcePath,
                                                     const QByteArray &relative)
{
    const std::optional<QList<QByteArray>> names = namesIn(from);
    if (!names)
        return readError(sourcePath, errno);
    for (const QByteArray &name : *names) {
        bool made = false;
        if (auto copied = copyEntry(copy, from, name, joined(sourcePath, NativePath::decode(name)),
                                    to, name, relative + '/' + name, made);
            !copied)
            return copied;
    }
    return {};
}

Expected<void, FileError> FileOperations::copyContents(int from, int to, const QString &source,
                                                       const QString &item, StopTest stopped)
{
    struct stat st;
    if (::fstat(from, &st) != 0)
        return readError(source, errno);
    const off_t size = st.st_size;

    // Only the parts that hold data are copied; the holes between them stay holes.
    off_t position = 0;
    QByteArray buffer;
    while (position < size) {
        off_t data = ::lseek(from, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole up to the end
            if (errno != EINVAL && errno != ENOTSUP)
                return readError(source, errno);
            data = position; // the file system knows no holes
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;

        off_t in = data;
        off_t out = data;
        bool kernelCopy = true;
        while (in < hole) {
            if (stopped && stopped())
                return writeError(item, ECANCELED);
            if (kernelCopy) {
                // In steps, so that a run that ends need not wait for a large file.
                const ssize_t copied = ::copy_file_range(
                    from, &in, to, &out, std::size_t(std::min<off_t>(hole - in, 16 << 20)), 0);
                if (copied > 0)
                    continue;
                if (copied == 0)
                    break; // the file ended early
                if (errno == EINTR)
                    continue;
                // Not every pair of file systems can copy in the kernel, and reading and
                // writing by hand tells which side failed.
                kernelCopy = false;
                continue;
            }
            if (buffer.isEmpty())
                buffer.resize(1 << 20);
            const ssize_t got = ::pread(from, buffer.data(),
                                        std::size_t(std::min<off_t>(buffer.size(), hole - in)), in);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return readError(source, errno);
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(to, buffer.constData() + done, got - done, out);
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return writeError(item, errno);
                }
                done += put;
                out += put;
            }
            in += got;
        }
        position = hole;
    }
    // A hole at the end is made by the file's length alone.
    if (::ftruncate(to, size) != 0)
        return writeError(item, errno);
    return {};
}

int FileOperations::sync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

int FileOperations::syncFileSystem(int fd)
{
    return ::syncfs(fd) == 0 ? 0 : errno;
}

Expected<void, FileError> FileOperations::move(const EntryRef &source, const EntryRef &target,
                                               const QString &item)
{
    const int error =
        renameWithoutReplacing(source.folder, source.name, target.folder, target.name);
    if (error == 0)
        return {};
    if (error != EXDEV)
        return moveError(source, target, item, error);
    if (auto copied = copy(source, target, item); !copied)
        return copied;
    if (!remove(source))
        return moveError(source, target, item, errno ? errno : EIO);
    return {};
}

int FileOperations::exchange(const EntryRef &a, const EntryRef &b)
{
    return ::renameat2(a.folder, a.name.constData(), b.folder, b.name.constData(),
                       RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

bool FileOperations::remove(const EntryRef &entry)
{
    const char *name = entry.name.constData();
    struct stat st;
    if (::fstatat(entry.folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(entry.folder, name, 0) == 0;
    // A read-only folder must open up before its entries can go.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(entry.folder, name, (st.st_mode & 07777) | S_IRWXU, 0);
    const FileDescriptor folder(
        ::openat(entry.folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0) {
        for (const QByteArray &inner : namesIn(folder.get()).value_or(QList<QByteArray>()))
            remove({folder.get(), inner, joined(entry.path, NativePath::decode(inner))});
    }
    return ::unlinkat(entry.folder, name, AT_REMOVEDIR) == 0;
}
