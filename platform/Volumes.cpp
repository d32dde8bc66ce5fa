/*
 * Finds which file system holds a path, from the kernel's mount table and, under a simulated root,
 * from that root's .volumes table. mountOf() resolves the path and finds the real mount, first
 * through the mount id from statx and otherwise through the longest covering mount point. When the
 * simulated root covers the path and its table has a matching volume, that volume is reported
 * instead, and it is read-only when either side says so. Labels are found by matching the mount's
 * device against the devices that /dev/disk/by-label links to. The tables are read again on each
 * call.
 */
#include "Volumes.h"

#include "MountTable.h"
#include "NativePath.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace Volumes {

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, and parsing empty text gives no entries.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

/// udev writes unsafe bytes of a label as "\xNN".
QString decodeLabel(const QByteArray &linkName)
{
    QByteArray out;
    for (qsizetype i = 0; i < linkName.size(); ++i) {
        bool ok = false;
        // "Backup\x20Disk" gives "Backup Disk". An escape needs two more characters after the 'x',
        // and a pair that is not hex leaves the backslash as it is.
        if (linkName[i] == '\\' && i + 3 < linkName.size() && linkName[i + 1] == 'x') {
            const int byte = linkName.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(linkName[i]);
    }
    return QString::fromUtf8(out);
}

/// The label of the block device a mount comes from, when udev lists one.
QString labelOf(const MountTable::Entry &entry)
{
    // The major and minor numbers from mountinfo are the default; when the source names a block
    // device, that device's own number is used instead.
    dev_t device = makedev(entry.major, entry.minor);
    struct stat sourceStat;
    if (entry.source.startsWith(u'/') &&
        ::stat(NativePath::encode(entry.source).constData(), &sourceStat) == 0 &&
        S_ISBLK(sourceStat.st_mode))
        device = sourceStat.st_rdev;

    DIR *dir = ::opendir("/dev/disk/by-label");
    if (!dir)
        return {};
    QString label;
    const int dirFd = ::dirfd(dir);
    while (const dirent *item = ::readdir(dir)) {
        // Names starting with a dot, "." and ".." among them, are skipped.
        if (item->d_name[0] == '.')
            continue;
        struct stat target;
        // With flags 0, fstatat follows each label link to the device node it names, and the first
        // matching device gives the label.
        if (::fstatat(dirFd, item->d_name, &target, 0) == 0 && S_ISBLK(target.st_mode) &&
            target.st_rdev == device) {
            label = decodeLabel(QByteArray(item->d_name));
            break;
        }
    }
    ::closedir(dir);
    return label;
}

QList<MountTable::Entry> mountInfo()
{
    return MountTable::parseMountInfo(readAll(QStringLiteral("/proc/self/mountinfo")));
}

std::optional<bool> statReadOnly(const QString &path)
{
    struct statvfs info;
    if (::statvfs(NativePath::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return (info.f_flag & ST_RDONLY) != 0;
}

/// The real mount holding `path`, which is canonical.
std::optional<Mount> realMount(const QString &path)
{
    // When statvfs fails, the lookup ends with no answer before the mount table is read.
    const auto readOnly = statReadOnly(path);
    if (!readOnly)
        return std::nullopt;
    const QList<MountTable::Entry> entries = mountInfo();

    // The kernel knows which mount a file was reached through; the path match is the fallback
    // for kernels without that answer.
    std::optional<qsizetype> index;
    struct statx info;
    // Kernels that do not report a mount id leave STATX_MNT_ID out of the mask, and then the path
    // match below is used.
    if (::statx(AT_FDCWD, NativePath::encode(path).constData(), 0, STATX_MNT_ID, &info) == 0 &&
        (info.stx_mask & STATX_MNT_ID)) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The id must also belong to a mount point that covers the path; without such a match
            // the path match below decides.
            if (quint64(entries[i].id) == info.stx_mnt_id &&
                MountTable::covers(entries[i].mountPoint, path)) {
                index = i;
                break;
            }
        }
    }
    if (!index)
        index = MountTable::mountFor(entries, path);
    if (!index)
        return std::nullopt;

    const MountTable::Entry &entry = entries[*index];
    Mount mount;
    mount.mountPoint = entry.mountPoint;
    mount.fileSystem = entry.fileSystem;
    // The mount is read-only when either statvfs or the table's options say so.
    mount.isReadOnly = *readOnly || entry.isReadOnly();
    mount.label = labelOf(entry);
    return mount;
}

/// The simulated root with its links resolved, so that it compares with canonical paths.
QString simulatedRoot()
{
    const QString root = SystemRoot::root();
    if (root.isEmpty())
        return {};
    const QString resolved = NativePath::realPath(root);
    // A root that cannot be resolved is used as it was given.
    return resolved.isEmpty() ? root : resolved;
}

QList<MountTable::Volume> volumeTable(const QString &root)
{
    if (root.isEmpty())
        return {};
    const QString tablePath =
        root == u"/" ? QStringLiteral("/.volumes") : root + QStringLiteral("/.volumes");
    return MountTable::parseVolumeTable(readAll(tablePath), root);
}

} // namespace

std::optional<Mount> mountOf(const QString &path)
{
    // A missing path gives no answer; resolving it also makes it comparable with the canonical
    // root and mount points.
    const QString resolved = NativePath::realPath(path);
    if (resolved.isEmpty())
        return std::nullopt;
    std::optional<Mount> real = realMount(resolved);

    const QString root = simulatedRoot();
    // Paths outside the simulated root keep the real mount.
    if (!root.isEmpty() && MountTable::covers(root, resolved)) {
        const QList<MountTable::Volume> table = volumeTable(root);
        if (const auto index = MountTable::volumeFor(table, resolved)) {
            const MountTable::Volume &volume = table[*index];
            Mount mount;
            mount.mountPoint = volume.mountPoint;
            mount.fileSystem = volume.fileSystem;
            // A volume marked "rw" in the table is still reported read-only when the real file
            // system under it is read-only.
            mount.isReadOnly = volume.isReadOnly || (real && real->isReadOnly);
            mount.label = volume.name;
            return mount;
        }
    }
    return real;
}

QList<Mount> simulatedVolumes()
{
    QList<Mount> mounts;
    for (const MountTable::Volume &volume : volumeTable(simulatedRoot())) {
        Mount mount;
        mount.mountPoint = volume.mountPoint;
        mount.fileSystem = volume.fileSystem;
        // When the mount point cannot be checked with statvfs, the table's access decides alone.
        mount.isReadOnly = volume.isReadOnly || statReadOnly(volume.mountPoint).value_or(false);
        mount.label = volume.name;
        mounts.append(mount);
    }
    return mounts;
}

QStringList mountPoints()
{
    QStringList points;
    // The list follows the order of the mount table, so a mount point that is mounted twice
    // appears twice.
    for (const MountTable::Entry &entry : mountInfo())
        points.append(entry.mountPoint);
    return points;
}

} // namespace Volumes
