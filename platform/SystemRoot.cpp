#include "SystemRoot.h"

#include <QDir>
#include <QStringList>

namespace SystemRoot {

QString root()
{
    const QString value = qEnvironmentVariable("YESTERCOPY_SYSTEM_ROOT");
    if (value.isEmpty())
        return {};
    return QDir::cleanPath(QDir(value).absolutePath());
}

// The lists are never destroyed: a tool thread may still resolve a path while the process
// exits, after function statics are gone.
const QStringList &toolPaths()
{
    static const QStringList &paths = *new QStringList{
        QStringLiteral("/usr/bin/tmutil"),
        QStringLiteral("/sbin/mount_apfs"),
        QStringLiteral("/sbin/umount"),
        QStringLiteral("/usr/sbin/diskutil"),
    };
    return paths;
}

QString resolve(const QString &path)
{
    static const QStringList &simulated =
        *new QStringList(toolPaths() + QStringList{QString::fromUtf16(privacyFolder)});
    const QString base = root();
    if (base.isEmpty())
        return path;
    for (const QString &macPath : simulated) {
        if (path == macPath || path.startsWith(macPath + u'/'))
            return base + path;
    }
    return path;
}

} // namespace SystemRoot
