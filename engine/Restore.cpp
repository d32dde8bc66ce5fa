#include "Restore.h"

#include "FileDescriptor.h"
#include "Locator.h"
#include "NativePath.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QString productName = QStringLiteral("Yestercopy");

QByteArray native(const QString &path)
{
    return NativePath::encode(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/// A path or name as a message shows it, kept apart from the words around it.
QString shown(const QString &path)
{
    return NativePath::inSentence(path);
}

/// Something is at `path`, following links.
bool existsFollowing(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0;
}

/// Something is at `path`: an item, or a symbolic link even when it points nowhere.
bool existsHere(const QString &path)
{
    struct stat st;
    return existsFollowing(path) || ::lstat(native(path).constData(), &st) == 0;
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

/// The folder of a clean absolute path ("/" for a top-level item).
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponent(const QString &path)
{
    return QDir::cleanPath(path).section(u'/', -1);
}

/// `path` made absolute and clean.
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

/// `path` with every symbolic link resolved as far as the path exists; the part that does not
/// exist is appended as it is.
QString resolvedAsFarAsExists(const QString &path)
{
    QString head = path;
    QString tail;
    while (true) {
        if (const QString real = NativePath::realPath(head); !real.isEmpty())
            return tail.isEmpty() ? real : joined(real, tail);
        if (head == u'/' || head.isEmpty())
            return path;
        const QString name = head.section(u'/', -1);
        tail = tail.isEmpty() ? name : name + u'/' + tail;
        head = folderOf(head);
    }
}

/// A path extension as the file manager reads one: the text after the name's last ".".
QString pathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

/// `name` with the numbers n = 2, 3, … put before `extension` until `taken` says no; `name`
/// itself when it is free.
template<typename Taken>
QString firstFreeName(const QString &name, const QString &extension, const Taken &taken)
{
    if (!taken(name))
        return name;
    const QString stem = extension.isEmpty() || !name.endsWith(u'.' + extension)
                             ? name
                             : name.left(name.size() - extension.size() - 1);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    for (qint64 n = 2;; ++n) {
        const QString candidate = stem + u' ' + QString::number(n) + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

/// The first `limit` bytes of the name `bytes`, never ending inside a UTF-8 sequence.
QByteArray cutName(const QByteArray &bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype end = std::max<qsizetype>(limit, 0);
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

/// The hidden name of a replace's temporary copy: ".yestercopy-", part of a new UUID, "-" and
/// as much of the item's name as the file system's name limit leaves room for.
QByteArray temporaryName(const QByteArray &itemName)
{
    const QByteArray prefix =
        ".yestercopy-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLatin1() +
        '-';
    return prefix + cutName(itemName, NAME_MAX - prefix.size());
}

FileError readError(const QString &source, int error)
{
    return {QStringLiteral("Couldn't read “%1” from the earlier copy: %2")
                .arg(shown(source), systemError(error))};
}

FileError writeError(const QString &item, int error)
{
    return {QStringLiteral("Couldn't write the restored “%1” to “%2”: %3")
                .arg(shown(lastComponent(item)), shown(folderOf(absoluteClean(item))),
                     systemError(error))};
}

FileError moveError(const EntryRef &source, const EntryRef &target, int error)
{
    return {QStringLiteral("Couldn't move “%1” to “%2”: %3")
                .arg(shown(source.path), shown(target.path), systemError(error))};
}

FileError trashError(const QString &path, int error)
{
    return {
        QStringLiteral("Couldn't move “%1” to the Trash: %2").arg(shown(path), systemError(error))};
}

FileError folderError(const QString &path, int error)
{
    return {QStringLiteral("Couldn't open the folder “%1”: %2")
                .arg(shown(folderOf(absoluteClean(path))), systemError(error))};
}

// ---- the freedesktop Trash ----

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

/// The original path that the Trash entry of `pathInTrash` gives, as written there.
QString trashInfoPath(const QString &pathInTrash)
{
    const QString info = trashInfoOf(pathInTrash);
    if (info.isEmpty())
        return {};
    const FileDescriptor fd(
        ::open(native(info).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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

/// The item moved back out of the Trash leaves its ".trashinfo" entry behind; drop it so that
/// the Trash does not list a ghost.
void forgetTrashInfo(const QString &pathInTrash)
{
    const QString info = trashInfoOf(pathInTrash);
    struct stat st;
    if (!info.isEmpty() && ::lstat(native(info).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(native(info).constData());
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
    for (const char *name : {"files", "info"})
        ::mkdirat(trashFd, name, 0700);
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
/// only a real folder of this user's, never a link.
FileDescriptor openOwnFolder(int parent, const QByteArray &name, int &error)
{
    ::mkdirat(parent, name.constData(), 0700);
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
        if (::stat(native(dataHome).constData(), &home) == 0 && home.st_dev == device) {
            const QString path = joined(dataHome, QStringLiteral("Trash"));
            ::mkdir(native(path).constData(), 0700);
            const FileDescriptor fd(
                ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd.get() < 0)
                return errno;
            return openTrashFolders(fd.get(), path, trash);
        }
    }

    // The top of the item's file system: the highest folder above it on the same device.
    QString top = folder;
    while (top != u'/') {
        struct stat above;
        if (::stat(native(folderOf(top)).constData(), &above) != 0 || above.st_dev != device)
            break;
        top = folderOf(top);
    }
    const FileDescriptor topFd(::open(native(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

/// The path of the open folder `fd`, wherever it is now; empty when the system cannot say.
QString pathOfFolder(int fd)
{
    return NativePath::realPath(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

} // namespace

// ---- errors and records ----

QString RestoreError::description() const
{
    const QString where = shown(path);
    switch (kind) {
    case Kind::intoReadOnly:
        return QStringLiteral("%1 never writes into a backup or snapshot (%2).")
            .arg(productName, where);
    case Kind::sourceMissing:
        return QStringLiteral(
                   "The earlier copy isn't there any more (%1). Is the backup disk still "
                   "connected?")
            .arg(where);
    case Kind::originalNotInTrash:
        return QStringLiteral(
                   "The original isn't in the Trash any more (%1), so it can't be put back.")
            .arg(where);
    case Kind::restoredMissing:
        return QStringLiteral("The restored item has been moved or deleted (%1).").arg(where);
    case Kind::placeTaken:
        return QStringLiteral("Something else is now at %1; move it first.").arg(where);
    case Kind::sameItem:
        return QStringLiteral("That's the file itself, not an earlier copy.");
    }
    return {};
}

QString RestoreFailure::description() const
{
    return std::visit([](const auto &error) { return error.description(); }, m_error);
}

QString RestoreRecord::kindText(Kind kind)
{
    return kind == Kind::copy ? QStringLiteral("copy") : QStringLiteral("replace");
}

QString RestoreRecord::title() const
{
    const QString name = shown(lastComponent(original));
    return kind == Kind::replace ? QStringLiteral("Replace “%1”").arg(name)
                                 : QStringLiteral("Restore a Copy of “%1”").arg(name);
}

size_t qHash(const RestoreRecord &record, size_t seed) noexcept
{
    const TrashedIdentity identity = record.trashedIdentity.value_or(TrashedIdentity());
    return qHashMulti(seed, record.id, int(record.kind), record.restored,
                      record.trashedOriginal.has_value(),
                      record.trashedOriginal.value_or(QString()), record.original,
                      record.versionDate, record.trashedIdentity.has_value(), identity.device,
                      identity.inode, identity.trashInfoPath);
}

// ---- the Trash ----

Expected<QString, FileError> Trasher::trashEntry(int, const QByteArray &, const QString &path)
{
    return trash(path);
}

Expected<QString, FileError> SystemTrash::trash(const QString &path)
{
    const OpenedEntry entry(path);
    if (!entry.isOpen())
        return trashError(path, entry.error());
    return trashEntry(entry.entry().folder, entry.entry().name, path);
}

Expected<QString, FileError> SystemTrash::trashEntry(int folder, const QByteArray &name,
                                                     const QString &path)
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

    const QByteArray original = native(folderPath) + (folderPath == u'/' ? "" : "/") + name;
    const QByteArray record =
        "[Trash Info]\nPath=" + original.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toUtf8() +
        "\n";
    constexpr qsizetype infoSuffix = sizeof(".trashinfo") - 1;
    for (int n = 1; n < 100'000; ++n) {
        const QByteArray number = n == 1 ? QByteArray() : '.' + QByteArray::number(n);
        // The entry's name and its info file's name must both fit the name limit.
        const QByteArray candidate = cutName(name, NAME_MAX - infoSuffix - number.size()) + number;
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
        if (::renameat2(folder, name.constData(), trash.files.get(), candidate.constData(),
                        RENAME_NOREPLACE) == 0)
            return joined(trash.filesPath, NativePath::decode(candidate));
        const int error = errno;
        ::unlinkat(trash.info.get(), infoName.constData(), 0);
        if (error != EEXIST)
            return trashError(path, error);
    }
    return trashError(path, EEXIST);
}

// ---- names ----

namespace RestoreName {

QString stamp(const QDateTime &versionDate, const QDateTime &now, const QTimeZone &zone)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An invalid date has no fields: January 1st at midnight, no minutes, no year.
    const bool known = versionDate.isValid();
    const QDateTime local = known ? versionDate.toTimeZone(zone) : QDateTime();
    const int month = known ? local.date().month() : 1;
    const int day = known ? local.date().day() : 1;
    const int hour = known ? local.time().hour() : 0;
    const int minute = known ? local.time().minute() : 0;

    QString text =
        QString::fromLatin1(months[std::clamp(month - 1, 0, 11)]) + u' ' + QString::number(day);
    if (known && (!now.isValid() || local.date().year() != now.toTimeZone(zone).date().year()))
        text += u' ' + QString::number(local.date().year());
    text += u' ' + QString::number(hour % 12 == 0 ? 12 : hour % 12);
    if (minute != 0)
        text += u'.' + QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    text += hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
    return text;
}

QString copyExtension(const QString &itemName, bool keepsExtension)
{
    const QString extension = pathExtension(itemName);
    if (!keepsExtension || extension.isEmpty())
        return {};
    const qsizetype baseLength = itemName.size() - extension.size() - 1;
    // A hidden name such as ".profile" is all base; ".config.json" still has an extension.
    if (itemName.startsWith(u'.') && baseLength <= 1)
        return {};
    return extension;
}

QString copyName(const QString &itemName, const QString &stamp, bool keepsExtension)
{
    const QString extension = copyExtension(itemName, keepsExtension);
    if (extension.isEmpty())
        return itemName + QStringLiteral(" (") + stamp + u')';
    return itemName.left(itemName.size() - extension.size() - 1) + QStringLiteral(" (") + stamp +
           QStringLiteral(").") + extension;
}

bool isTaken(const QString &name, const QString &folder)
{
    return existsHere(joined(folder, name));
}

QString uniqueName(const QString &copyName, const QString &folder, const QString &extension)
{
    return firstFreeName(copyName, extension,
                         [&folder](const QString &name) { return isTaken(name, folder); });
}

bool isPackage(const QString &path)
{
    // The extensions of the common document packages and bundles.
    static const QStringList extensions = {
        QStringLiteral("app"),           QStringLiteral("bundle"),
        QStringLiteral("framework"),     QStringLiteral("plugin"),
        QStringLiteral("kext"),          QStringLiteral("pages"),
        QStringLiteral("numbers"),       QStringLiteral("key"),
        QStringLiteral("rtfd"),          QStringLiteral("xcodeproj"),
        QStringLiteral("xcworkspace"),   QStringLiteral("playground"),
        QStringLiteral("photoslibrary"), QStringLiteral("band"),
        QStringLiteral("logicx"),        QStringLiteral("fcpbundle"),
        QStringLiteral("sparsebundle"),  QStringLiteral("scptd"),
    };
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           extensions.contains(pathExtension(lastComponent(path)), Qt::CaseInsensitive);
}

bool keepsExtension(const QString &path, bool isFolder)
{
    return !isFolder || isPackage(path);
}

} // namespace RestoreName

// ---- open entries ----

OpenedEntry::OpenedEntry(const QString &path)
    : m_path(absoluteClean(path))
{
    m_name = native(lastComponent(m_path));
    if (m_path == u'/' || m_name.isEmpty()) {
        m_error = EINVAL;
        return;
    }
    m_folder = ::open(native(folderOf(m_path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        m_error = errno;
}

OpenedEntry::~OpenedEntry()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

EntryRef OpenedEntry::sibling(const QByteArray &name) const
{
    return {m_folder, name, joined(folderOf(m_path), NativePath::decode(name))};
}

bool OpenedEntry::holds(const QByteArray &name) const
{
    struct stat st;
    return m_folder >= 0 && ::fstatat(m_folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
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
                                               const QString &item)
{
    Copy copy;
    copy.top = target.folder;
    copy.item = item.isEmpty() ? target.path : item;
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
    // The new entry's name is in its folder: that, too, must be on the disk.
    if (result) {
        if (const int error = sync(target.folder))
            result = writeError(copy.item, error);
    }
    if (!result && made)
        remove(target);
    return result;
}

Expected<void, FileError> FileOperations::copyEntry(Copy &copy, int sourceFolder,
                                                    const QByteArray &sourceName,
                                                    const QString &sourcePath, int targetFolder,
                                                    const QByteArray &targetName,
                                                    const QByteArray &relative, bool &made)
{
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
    if (auto copied = copyContents(source.get(), target.get(), sourcePath, copy.item); !copied)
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
    if (const int error = sync(to))
        return writeError(copy.item, error);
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
                                                       const QString &item)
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
            if (kernelCopy) {
                const ssize_t copied =
                    ::copy_file_range(from, &in, to, &out, std::size_t(hole - in), 0);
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

Expected<void, FileError> FileOperations::move(const EntryRef &source, const EntryRef &target)
{
    if (::renameat2(source.folder, source.name.constData(), target.folder, target.name.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // The file system cannot refuse to replace by itself.
        struct stat st;
        if (::fstatat(target.folder, target.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return moveError(source, target, EEXIST);
        if (::renameat(source.folder, source.name.constData(), target.folder,
                       target.name.constData()) == 0)
            return {};
        error = errno;
    }
    if (error != EXDEV)
        return moveError(source, target, error);
    if (auto copied = copy(source, target); !copied)
        return copied;
    if (!remove(source))
        return moveError(source, target, errno ? errno : EIO);
    return {};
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

// ---- the restorer ----

Restorer::Restorer(QStringList readOnlyRoots, std::shared_ptr<Trasher> trasher,
                   std::function<QDateTime()> now, std::shared_ptr<FileOperations> files)
    : m_readOnlyRoots(std::move(readOnlyRoots))
    , m_trasher(std::move(trasher))
    , m_now(std::move(now))
    , m_files(files ? std::move(files) : std::make_shared<FileOperations>())
{}

QString Restorer::canonicalPath(const QString &path)
{
    const QString clean = absoluteClean(path);
    if (clean == u'/')
        return clean;
    QString result = joined(resolvedAsFarAsExists(folderOf(clean)), lastComponent(clean));
    if (result.startsWith(u"/private/var/") || result.startsWith(u"/private/tmp/"))
        result = result.mid(8);
    return result;
}

namespace {

/// The read-only rules that a canonical path alone decides: inside one of `roots`, below Time
/// Machine's mounts, or in a backup.
bool isReadOnlyByPath(const QString &p, const QStringList &roots)
{
    const auto inside = [&p](const QString &root) {
        return p == root || p.startsWith(root.endsWith(u'/') ? root : root + u'/');
    };
    for (const QString &root : roots) {
        if (inside(Restorer::canonicalPath(root)))
            return true;
        // A root that is itself a link protects the folder it leads to as well.
        if (const QString real = NativePath::realPath(root); !real.isEmpty() && inside(real))
            return true;
    }
    return p.startsWith(u"/Volumes/.timemachine/") || p.contains(u"/Backups.backupdb/");
}

bool isOnReadOnlyVolume(const QString &folder)
{
    const std::optional<VolumeInfo> volume = Locator::volume(folder);
    return volume && volume->isReadOnly;
}

/// The item at the record's place in the Trash is the one its replace put there: the same
/// file, and the same Trash entry.
bool isStillInTrash(const RestoreRecord &record)
{
    struct stat st;
    if (::lstat(native(*record.trashedOriginal).constData(), &st) != 0)
        return false;
    if (!record.trashedIdentity)
        return true;
    const TrashedIdentity &identity = *record.trashedIdentity;
    if (st.st_dev != identity.device || st.st_ino != identity.inode)
        return false;
    return identity.trashInfoPath.isEmpty() ||
           trashInfoPath(*record.trashedOriginal) == identity.trashInfoPath;
}

} // namespace

bool Restorer::isReadOnly(const QString &path) const
{
    const QString p = canonicalPath(path);
    if (isReadOnlyByPath(p, m_readOnlyRoots))
        return true;
    // A folder not made yet would be on the volume of its nearest existing ancestor.
    QString folder = folderOf(p);
    while (folder != u'/' && !existsFollowing(folder))
        folder = folderOf(folder);
    return isOnReadOnlyVolume(folder);
}

bool Restorer::isReadOnly(const OpenedEntry &at, const QByteArray &name) const
{
    // The folder as it was opened, wherever its path leads now.
    QString folder = at.folderPath();
    if (folder.startsWith(u"/private/var/") || folder.startsWith(u"/private/tmp/"))
        folder = folder.mid(8);
    if (isReadOnlyByPath(joined(folder, NativePath::decode(name)), m_readOnlyRoots))
        return true;
    struct statvfs volume;
    if (::fstatvfs(at.entry().folder, &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return true;
    return isOnReadOnlyVolume(folder);
}

Expected<void, RestoreError> Restorer::checkSource(const QString &source,
                                                   const QString &current) const
{
    if (!existsFollowing(source))
        return RestoreError::sourceMissing(source);
    if (canonicalPath(source) == canonicalPath(current))
        return RestoreError::sameItem();
    return {};
}

Expected<std::pair<QString, std::optional<TrashedIdentity>>, FileError>
Restorer::trash(const OpenedEntry &at) const
{
    const EntryRef entry = at.entry();
    auto moved = m_trasher->trashEntry(entry.folder, entry.name, entry.path);
    if (!moved)
        return moved.error();
    std::optional<TrashedIdentity> identity;
    struct stat st;
    if (::lstat(native(moved.value()).constData(), &st) == 0)
        identity = TrashedIdentity{st.st_dev, st.st_ino, trashInfoPath(moved.value())};
    return std::pair(moved.value(), identity);
}

std::optional<RestoreFailure> Restorer::checkOpened(const QString &from, const QString &place,
                                                    const OpenedEntry &here,
                                                    const OpenedEntry &version) const
{
    if (auto checked = checkSource(from, place); !checked)
        return RestoreFailure(checked.error());
    if (!here.isOpen())
        return RestoreFailure(folderError(place, here.error()));
    if (!version.isOpen())
        return RestoreFailure(readError(from, version.error()));
    return std::nullopt;
}

Expected<RestoreRecord, RestoreFailure> Restorer::restoreCopy(const QString &source,
                                                              const QString &current,
                                                              const QDateTime &versionDate) const
{
    const QString from = absoluteClean(source);
    const QString place = absoluteClean(current);
    const OpenedEntry here(place);
    const OpenedEntry version(from);
    if (auto failure = checkOpened(from, place, here, version))
        return *failure;

    struct stat st;
    const bool isFolder = ::lstat(native(from).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const bool keeps = RestoreName::keepsExtension(from, isFolder);
    const QString itemName = lastComponent(place);
    const QString stamp = RestoreName::stamp(versionDate, m_now(), QTimeZone::systemTimeZone());
    const QString name = firstFreeName(
        RestoreName::copyName(itemName, stamp, keeps), RestoreName::copyExtension(itemName, keeps),
        [&here](const QString &candidate) { return here.holds(native(candidate)); });
    const EntryRef target = here.sibling(native(name));
    if (isReadOnly(here, target.name))
        return RestoreFailure(RestoreError::intoReadOnly(target.path));

    if (auto copied = m_files->copy(version.entry(), target); !copied)
        return RestoreFailure(copied.error());
    return RestoreRecord{QUuid::createUuid(),
                         RestoreRecord::Kind::copy,
                         target.path,
                         std::nullopt,
                         place,
                         versionDate,
                         std::nullopt};
}

Expected<RestoreRecord, RestoreFailure>
Restorer::replace(const QString &source, const QString &current, const QDateTime &versionDate) const
{
    const QString from = absoluteClean(source);
    const QString place = absoluteClean(current);
    const OpenedEntry here(place);
    const OpenedEntry version(from);
    if (auto failure = checkOpened(from, place, here, version))
        return *failure;

    // Hidden beside the item, so the final move is a rename within one folder.
    const EntryRef item = here.entry();
    const EntryRef temporary = here.sibling(temporaryName(item.name));
    if (isReadOnly(here, temporary.name))
        return RestoreFailure(RestoreError::intoReadOnly(temporary.path));
    if (isReadOnly(here, item.name))
        return RestoreFailure(RestoreError::intoReadOnly(place));

    if (auto copied = m_files->copy(version.entry(), temporary, place); !copied)
        return RestoreFailure(copied.error());

    std::optional<std::pair<QString, std::optional<TrashedIdentity>>> trashed;
    if (here.holds(item.name)) {
        auto moved = trash(here);
        if (!moved) {
            m_files->remove(temporary);
            return RestoreFailure(moved.error());
        }
        trashed = moved.value();
    }

    if (auto moved = m_files->move(temporary, item); !moved) {
        if (trashed) {
            const OpenedEntry inTrash(trashed->first);
            if (inTrash.isOpen() && m_files->move(inTrash.entry(), item))
                forgetTrashInfo(trashed->first);
        }
        m_files->remove(temporary);
        return RestoreFailure(moved.error());
    }
    // The rename itself, too, is on the disk before the restore counts as done.
    ::fsync(item.folder);
    RestoreRecord record{
        QUuid::createUuid(), RestoreRecord::Kind::replace, place, std::nullopt, place, versionDate,
        std::nullopt};
    if (trashed) {
        record.trashedOriginal = trashed->first;
        record.trashedIdentity = trashed->second;
    }
    return record;
}

Expected<void, RestoreFailure> Restorer::undo(const RestoreRecord &record) const
{
    const OpenedEntry here(record.restored);
    // A symbolic link counts as present even when it points nowhere: the Trash takes it all
    // the same, and it may well be what the user had.
    if (!here.holds(here.entry().name))
        return RestoreFailure(RestoreError::restoredMissing(record.restored));
    if (isReadOnly(here, here.entry().name))
        return RestoreFailure(RestoreError::intoReadOnly(record.restored));

    if (record.kind == RestoreRecord::Kind::copy) {
        if (auto moved = trash(here); !moved)
            return RestoreFailure(moved.error());
        return {};
    }

    if (record.trashedOriginal && !isStillInTrash(record))
        return RestoreFailure(RestoreError::originalNotInTrash(*record.trashedOriginal));
    if (auto moved = trash(here); !moved)
        return RestoreFailure(moved.error());
    if (!record.trashedOriginal)
        return {};
    // The place is the restored item's, in the folder already open.
    std::optional<OpenedEntry> elsewhere;
    if (absoluteClean(record.original) != absoluteClean(record.restored))
        elsewhere.emplace(record.original);
    const OpenedEntry &original = elsewhere ? *elsewhere : here;
    if (!original.isOpen())
        return RestoreFailure(folderError(record.original, original.error()));
    if (original.holds(original.entry().name))
        return RestoreFailure(RestoreError::placeTaken(record.original));
    const OpenedEntry inTrash(*record.trashedOriginal);
    if (!inTrash.isOpen())
        return RestoreFailure(RestoreError::originalNotInTrash(*record.trashedOriginal));
    if (auto moved = m_files->move(inTrash.entry(), original.entry()); !moved)
        return RestoreFailure(moved.error());
    ::fsync(original.entry().folder);
    forgetTrashInfo(*record.trashedOriginal);
    return {};
}
