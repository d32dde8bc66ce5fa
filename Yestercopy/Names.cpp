/*
 * Static QML wrappers over NativePath, FileKit and RestoreName. Each path or URL passes through
 * localPath() first, so an unrecognised value becomes an empty path.
 */
#include "Names.h"

#include "FileKit.h"
#include "LocalPath.h"
#include "NativePath.h"
#include "Restore.h"

#include <QTimeZone>

QString Names::oneLine(const QString &name)
{
    return NativePath::oneLine(name);
}

QString Names::inSentence(const QString &name)
{
    return NativePath::inSentence(name);
}

QString Names::lastComponent(const QVariant &pathOrUrl)
{
    return FileKit::lastComponent(localPath(pathOrUrl));
}

QString Names::copyName(const QString &itemName, const QDateTime &versionDate,
                        const QVariant &location, bool isFolder)
{
    if (itemName.isEmpty() || !versionDate.isValid())
        return {};
    // The stamp is worked out against the current UTC time and the system time zone, both read at
    // each call.
    const QString stamp = RestoreName::stamp(versionDate, QDateTime::currentDateTimeUtc(),
                                             QTimeZone::systemTimeZone());
    // An unrecognised location reaches keepsExtension() as an empty path.
    return RestoreName::copyName(itemName, stamp,
                                 RestoreName::keepsExtension(localPath(location), isFolder));
}
