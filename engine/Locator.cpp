/*
 * Turns a user-given path into an item reference and measures items on disk. The reference holds
 * the resolved path, its volume, and the path below that volume's mount point. locate()
 * standardizes the path and resolves links with realPath; when the item is missing, only its
 * folder is resolved, and volume() and relativePath() fill in the rest. stat() uses lstat so a
 * link is measured as itself, and hands an opened folder's descriptor to Walk, which owns it from
 * then on. findInBackup() and urlInRoot() rebuild the item's place under another root from its
 * relativePath, and they also accept dangling links.
 */
#include "Locator.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"
#include "Volumes.h"

#include <QDir>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool VolumeInfo::isSystemVolume() const
{
    return mountPoint == u"/" || mountPoint == u"/System/Volumes/Data";
}

bool VolumeInfo::isAPFS() const
{
    return fileSystem.toLower() == u"apfs";
}

QString ItemRef::name() const
{
    return NativePath::display(FileKit::lastComponent(url));
}

namespace {

/// `path` made absolute and textually standardized ("." and ".." folded, no trailing "/").
QString standardized(const QString &path)
{
    // Relative paths resolve against the process's current folder, and cleanPath folds ".."
    // textually, so "/a/link/.." becomes "/a" without the link being followed.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

/// `path` without a trailing "/", so that the final component is the item itself even when
/// it is a link (the system would follow a link named with a trailing "/").
QByteArray itemPath(const QString &path)
{
    QByteArray bytes = NativePath::encode(path);
    // The size guard keeps the root itself: "///" becomes "/".
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

QString joined(const QString &folder, const QString &name)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (name.isEmpty())
        return base;
    // When the folder is "/", the name is appended directly, so joined("/", "a") is "/a" and
    // joined("/x/", "a") is "/x/a". An empty name returns the folder alone, which is how an item
    // at a mount point, with an empty relativePath, maps onto a root.
    return base.endsWith(u'/') ? base + name : base + u'/' + name;
}

/// A depth-first walk below one folder that counts entries and sums the sizes of the regular
/// files, with one directory read per folder and one stat only for entries that need it.
class Walk
{
public:
    // A negative limit becomes 0, so the first entry then truncates.
    explicit Walk(qint64 limit)
        : m_limit(std::max<qint64>(limit, 0))
    {}

    /// Walks the open folder `fd`, which it takes over.
    void folder(int fd)
    {
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (!m_truncated) {
            const dirent *entry = ::readdir(dir);
            if (!entry)
                break;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // The entry is counted before it is visited. With limit 2 and three entries, the third
            // sets m_truncated and leaves this folder. Every enclosing loop then stops too,
            // because each checks m_truncated before reading on. m_count ends at 3, and count()
            // clamps it back to 2.
            if (++m_count > m_limit) {
                m_truncated = true;
                break;
            }
            visit(::dirfd(dir), name, entry->d_type);
        }
        ::closedir(dir);
    }

    [[nodiscard]] qint64 count() const { return std::min(m_count, m_limit); }
    [[nodiscard]] qint64 size() const { return m_size; }
    [[nodiscard]] bool truncated() const { return m_truncated; }

private:
    void visit(int parent, const char *name, unsigned char type)
    {
        // DT_UNKNOWN entries need fstatat to learn their type, and regular files need it for their
        // size. Links and other kinds are counted but add no size, and AT_SYMLINK_NOFOLLOW with
        // O_NOFOLLOW keeps links from being walked into.
        if (type == DT_REG || type == DT_UNKNOWN) {
            struct stat info;
            if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return;
            if (S_ISREG(info.st_mode)) {
                m_size += info.st_size;
                return;
            }
            if (!S_ISDIR(info.st_mode))
                return;
        } else if (type != DT_DIR) {
            return;
        }
        // A folder that cannot be opened stays counted; nothing below it is.
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            folder(fd);
    }

    qint64 m_limit;
    qint64 m_count = 0;
    qint64 m_size = 0;
    bool m_truncated = false;
};

} // namespace

namespace Locator {

QDateTime modifiedDate(const timespec &time)
{
    // Example: tv_sec 1 and tv_nsec 2'345'678 give 1002 ms here, and modifiedNanos() gives the
    // remaining 345'678.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000,
                                          Qt::UTC);
}

qint32 modifiedNanos(const timespec &time)
{
    return qint32(time.tv_nsec % 1'000'000);
}

std::optional<VolumeInfo> volume(const QString &path)
{
    const auto mount = Volumes::mountOf(path);
    if (!mount)
        return std::nullopt;
    VolumeInfo info;
    info.mountPoint = mount->mountPoint;
    info.fileSystem = mount->fileSystem;
    info.isReadOnly = mount->isReadOnly;
    // The name comes from the mount's label first, then the fixed system name, then the last
    // component of the mount point, with "/" when that component is empty.
    if (!mount->label.isEmpty()) {
        info.name = mount->label;
    } else if (info.isSystemVolume()) {
        info.name = QStringLiteral("Macintosh HD");
    } else {
        info.name = FileKit::lastComponent(mount->mountPoint);
        if (info.name.isEmpty())
            info.name = QStringLiteral("/");
    }
    return info;
}

QString relativePath(const QString &path, const QString &mountPoint)
{
    QString mount = mountPoint;
    if (mount.size() > 1 && mount.endsWith(u'/'))
        mount.chop(1);
    const auto withoutLeadingSlashes = [&path] {
        qsizetype start = 0;
        while (start < path.size() && path.at(start) == u'/')
            ++start;
        return path.mid(start);
    };
    // On the root volume every path is below the mount, so "/Users/a" becomes "Users/a".
    if (mount == u"/")
        return withoutLeadingSlashes();
    if (path == mount)
        return {};
    // Checking the character after the mount keeps "/Volumes/Data2/x" from matching the mount
    // "/Volumes/Data". Paths outside the mount fall through and only lose their leading slashes.
    if (path.startsWith(mount) && path.size() > mount.size() && path.at(mount.size()) == u'/')
        return path.mid(mount.size() + 1);
    return withoutLeadingSlashes();
}

std::optional<ItemRef> locate(const QString &path, std::optional<bool> isDirectoryHint)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString clean = standardized(path);

    struct stat info;
    QString place;
    std::optional<VolumeInfo> found;
    bool isDirectory = false;
    if (::stat(NativePath::encode(clean).constData(), &info) == 0)
        place = NativePath::realPath(clean);
    // An empty place means stat failed or realPath could not resolve the path, and both cases are
    // treated as a missing item.
    if (!place.isEmpty()) {
        isDirectory = S_ISDIR(info.st_mode);
        found = volume(place);
    } else {
        // Missing (a dangling link is missing too): only the links above the item resolve.
        const QString folder = NativePath::realPath(FileKit::folderOf(clean));
        if (folder.isEmpty())
            return std::nullopt;
        place = joined(folder, FileKit::lastComponent(clean));
        // The hint wins. Otherwise the caller's original path is checked for a trailing "/",
        // because standardized() has already dropped it from clean.
        isDirectory = isDirectoryHint.value_or(path.endsWith(u'/'));
        found = volume(folder);
    }
    if (!found)
        return std::nullopt;

    ItemRef item;
    item.url = place;
    item.volume = *found;
    // This is computed from the resolved place, so links above the item are already followed here.
    item.relativePath = relativePath(place, found->mountPoint);
    item.isDirectory = isDirectory;
    return item;
}

bool exists(const QString &path)
{
    struct stat info;
    // stat follows links, so a dangling link reports false here; callers that want it also check
    // isSymlink().
    return !path.isEmpty() && ::stat(itemPath(path).constData(), &info) == 0;
}

std::optional<ItemStat> stat(const QString &path, qint64 limit)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray bytes = itemPath(path);
    struct stat info;
    // lstat measures a link itself: its own size and date, and it is never treated as a folder.
    if (::lstat(bytes.constData(), &info) != 0)
        return std::nullopt;

    ItemStat result;
    result.modified = modifiedDate(info.st_mtim);
    result.modifiedNanos = modifiedNanos(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        result.size = info.st_size;
        return result;
    }

    result.isDirectory = true;
    const int fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that cannot be opened is still reported as a folder, with size 0 and count 0.
    if (fd < 0)
        return result;
    Walk walk(limit);
    walk.folder(fd);
    result.size = walk.size();
    result.itemCount = walk.count();
    result.truncated = walk.truncated();
    return result;
}

std::optional<QString> findInBackup(const ItemRef &item, const QString &backupRoot)
{
    const QString &volumeName = item.volume.name;
    QStringList candidates;
    if (item.volume.isSystemVolume()) {
        // Repeats in this list, such as volumeName appearing twice or a volume named "Data", are
        // skipped below by `tried`.
        candidates = {volumeName + QStringLiteral(" - Data"), QStringLiteral("Macintosh HD - Data"),
                      volumeName, QStringLiteral("Data"), volumeName};
    } else {
        candidates = {volumeName};
    }

    QStringList others;
    for (const QString &name : namesIn(backupRoot)) {
        // Hidden names are skipped, and the remaining names are sorted so they are tried in a
        // fixed order after the preferred candidates.
        if (!name.startsWith(u'.') && !candidates.contains(name))
            others.append(name);
    }
    std::sort(others.begin(), others.end());
    candidates += others;

    QStringList tried;
    for (const QString &name : std::as_const(candidates)) {
        if (tried.contains(name))
            continue;
        tried.append(name);
        const QString candidate = joined(joined(backupRoot, name), item.relativePath);
        // The first candidate that exists, or is a link even if it dangles, wins.
        if (exists(candidate) || isSymlink(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> urlInRoot(const ItemRef &item, const QString &root)
{
    const QString candidate = joined(root, item.relativePath);
    if (exists(candidate) || isSymlink(candidate))
        return candidate;
    return std::nullopt;
}

bool isSymlink(const QString &path)
{
    struct stat info;
    return !path.isEmpty() && ::lstat(itemPath(path).constData(), &info) == 0 &&
           S_ISLNK(info.st_mode);
}

} // namespace Locator
