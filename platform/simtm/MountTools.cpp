/*
 * Simulates mount_apfs, umount and diskutil over a simulated system. runMountApfs bind-mounts one
 * snapshot folder of a volume read-only onto a folder. runUmount and runDiskutil both detach a
 * mount point through the shared unmount helper. Each tool prints a usage line and returns
 * usageStatus on bad syntax; any other failure goes to printError with status 1. The mount checks
 * run in a fixed order (known volume, existing target, state not denied, valid snapshot), so the
 * first one that fails decides the message.
 */
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString absolute(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// The snapshot's folder, when `name` is one plain entry of the volume's snapshot folder.
std::optional<QString> snapshotSource(const SimSystem &system, const SimSystem::Volume &volume,
                                      const QString &name)
{
    // Rejects names that would step out of the snapshot folder, such as "..", "../x" or "a/b", so
    // the source is a direct child.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return std::nullopt;
    const QString source = system.snapshotFolder(volume) + u'/' + name;
    const QFileInfo info(source);
    // A symlinked entry is refused so that the bind cannot follow a link out of the snapshot
    // folder.
    if (!info.isDir() || info.isSymLink())
        return std::nullopt;
    return source;
}

// umount(2) of `folder`; the reason as the tools word it when it fails.
std::optional<QString> unmount(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // Tell "not mounted" apart first, as the real tools do, whoever runs them.
    struct statx info;
    // A stat failure such as ENOENT is reported in the system's own words before umount2 is tried.
    if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS, &info) != 0)
        return errorText(errno);
    // The mount-root flag is trusted only when the mask says the kernel filled it in; otherwise
    // umount2 decides.
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        !(info.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return QStringLiteral("not currently mounted");
    if (::umount2(path.constData(), 0) == 0)
        return std::nullopt;
    const int error = errno;
    // umount2 gives EINVAL for a path that is not a mount point, which the tools word as not
    // mounted.
    return error == EINVAL ? QStringLiteral("not currently mounted") : errorText(error);
}

} // namespace

int runMountApfs(const SimSystem &system, const QStringList &arguments)
{
    // mount_apfs [-o options] -s snapshot volume folder; every snapshot mount is read-only.
    QString snapshot;
    QStringList operands;
    bool valid = true;
    // "-o ro -s snap disk3s1 /mnt" gives snapshot "snap" and operands disk3s1 and /mnt; option
    // values after -o are skipped and ignored, and a later -s overrides an earlier one. A trailing
    // -s with no value counts as an unknown option.
    for (qsizetype i = 0; i < arguments.size() && valid; ++i) {
        const QString &argument = arguments[i];
        if ((argument == u"-o" || argument == u"-s") && i + 1 < arguments.size()) {
            if (argument == u"-s")
                snapshot = arguments[i + 1];
            ++i;
        } else if (argument.startsWith(u'-')) {
            valid = false;
        } else {
            operands.append(argument);
        }
    }
    if (!valid || operands.size() != 2 || snapshot.isEmpty()) {
        printError(QStringLiteral("usage: mount_apfs [-o options] -s snapshot volume directory"));
        return usageStatus;
    }
    const QString &volumeArgument = operands[0];
    const QString folder = absolute(operands[1]);

    // Only the folder is made absolute here; the volume argument goes to volumeOf as given.
    const std::optional<SimSystem::Volume> volume = system.volumeOf(volumeArgument);
    if (!volume) {
        printError(QStringLiteral("mount_apfs: %1: No such volume").arg(volumeArgument));
        return 1;
    }
    if (!QFileInfo(folder).isDir()) {
        printError(QStringLiteral("mount_apfs: %1: No such file or directory").arg(folder));
        return 1;
    }
    // A denied system fails with the permission error before any snapshot is looked up.
    if (system.state() == SimSystem::State::denied) {
        printError(
            QStringLiteral("mount_apfs: volume could not be mounted: %1").arg(errorText(EPERM)));
        return 1;
    }
    const std::optional<QString> source = snapshotSource(system, *volume, snapshot);
    if (!source) {
        printError(
            QStringLiteral("mount_apfs: no snapshot named %1 on %2").arg(snapshot, volumeArgument));
        return 1;
    }

    // A bind mount cannot be made read-only in one step: bind first, then remount read-only.
    const QByteArray from = QFile::encodeName(*source);
    const QByteArray to = QFile::encodeName(folder);
    if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0) {
        printError(
            QStringLiteral("mount_apfs: volume could not be mounted: %1").arg(errorText(errno)));
        return 1;
    }
    if (::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // errno is saved before umount2 can change it. The lazy detach takes away the writable
        // bind so that no writable mount is left behind.
        const int error = errno;
        ::umount2(to.constData(), MNT_DETACH);
        printError(QStringLiteral("mount_apfs: volume could not be mounted read-only: %1")
                       .arg(errorText(error)));
        return 1;
    }
    return 0;
}

int runUmount(const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments[0].startsWith(u'-')) {
        printError(QStringLiteral("usage: umount directory"));
        return usageStatus;
    }
    const QString &folder = arguments[0];
    if (const std::optional<QString> failure = unmount(folder)) {
        printError(QStringLiteral("umount: %1: %2").arg(folder, *failure));
        return 1;
    }
    return 0;
}

int runDiskutil(const QStringList &arguments)
{
    if (arguments.size() != 2 || arguments[0] != u"unmount") {
        printError(QStringLiteral("Usage: diskutil unmount <mount point>"));
        return usageStatus;
    }
    const QString &folder = arguments[1];
    // The name comes from the absolute path, so "./Backups" reports "Backups"; it is taken before
    // the unmount.
    const QString name = QFileInfo(absolute(folder)).fileName();
    if (const std::optional<QString> failure = unmount(folder)) {
        printError(QStringLiteral("Unmount failed for %1: %2").arg(folder, *failure));
        return 1;
    }
    printLine(QStringLiteral("Volume %1 on %2 unmounted").arg(name, folder));
    return 0;
}
