#include "LocalPath.h"

#include <QUrl>

QString localPath(const QVariant &pathOrUrl)
{
    if (pathOrUrl.metaType().id() == QMetaType::QUrl) {
        const QUrl url = pathOrUrl.toUrl();
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
    if (pathOrUrl.metaType().id() != QMetaType::QString)
        return {};
    const QString text = pathOrUrl.toString();
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text).toLocalFile();
    return text.startsWith(QLatin1Char('/')) ? text : QString();
}
