// The simulated Time Machine tools: one program, linked into a system root as
// usr/bin/tmutil, sbin/mount_apfs, sbin/umount and usr/sbin/diskutil, that acts as the tool
// it is run as (see platform/README.md).

#include "Tools.h"

#include <QFile>
#include <QFileInfo>

int main(int argc, char **argv)
{
    const QString invokedAs = argc > 0 ? QFile::decodeName(argv[0]) : QString();
    const QString tool = invokedAs.section(u'/', -1);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // Unmounting needs no simulated system.
    if (tool == u"umount")
        return runUmount(arguments);
    if (tool == u"diskutil")
        return runDiskutil(arguments);
    if (tool != u"tmutil" && tool != u"mount_apfs") {
        printError(QStringLiteral("%1: run this program through its links named tmutil, "
                                  "mount_apfs, umount or diskutil inside a simulated system root")
                       .arg(tool));
        return usageStatus;
    }

    const QString root = SimSystem::findRoot(invokedAs);
    if (root.isEmpty()) {
        printError(QStringLiteral("%1: no simulated system root: set YESTERCOPY_SYSTEM_ROOT or "
                                  "run the tool's link inside one")
                       .arg(tool));
        return 1;
    }
    if (!QFileInfo(root).isDir()) {
        printError(QStringLiteral("%1: no simulated system root at %2").arg(tool, root));
        return 1;
    }
    const SimSystem system(root);
    return tool == u"tmutil" ? runTmutil(system, arguments) : runMountApfs(system, arguments);
}
