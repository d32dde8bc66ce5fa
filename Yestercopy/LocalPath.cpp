/*
 * Converts between QML values, file URLs and absolute paths through NativePath, so a name's raw
 * bytes survive both directions. Anything that is not a local, absolute path becomes an empty
 * string.
 */
#include "LocalPath.h"

#include "NativePath.h"

QString localPath(const QVariant &pathOrUrl)
{
    if (pathOrUrl.metaType().id() == QMetaType::QUrl)
        return pathOfFileUrl(pathOrUrl.toUrl());
    if (pathOrUrl.metaType().id() != QMetaType::QString)
        return {};
    const QString text = pathOrUrl.toString();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return pathOfFileUrl(QUrl(text));
    // Plain text must be absolute: "docs/a.txt" gives an empty string.
    return text.startsWith(QLatin1Char('/')) ? text : QString();
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0 ||
        !(url.host().isEmpty() || url.host() == u"localhost"))
        return {};
    // QUrl::toLocalFile() would read the bytes as UTF-8 and turn a stray one into U+FFFD, the
    // name of another file.
    const QString path = NativePath::decode(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return path.startsWith(QLatin1Char('/')) ? path : QString();
}

QUrl fileUrl(const QString &path)
{
    // Only '/' is left unencoded, so the path's bytes reach the URL unchanged.
    return QUrl::fromEncoded("file://" + NativePath::encode(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}
