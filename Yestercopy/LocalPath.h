#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

/// The absolute path that a value from QML names: a path, or a file URL (a QUrl or its text);
/// empty for anything else (another kind of URL, a relative path, undefined). A file URL's
/// percent-encoded bytes are kept as they are (see NativePath), valid UTF-8 or not.
[[nodiscard]] QString localPath(const QVariant &pathOrUrl);

/// The absolute path of a file URL on this machine (no host, or "localhost"), its bytes kept;
/// empty for any other URL.
[[nodiscard]] QString pathOfFileUrl(const QUrl &url);

/// The file URL of the absolute `path`, its bytes percent-encoded, which pathOfFileUrl() turns
/// back into `path`. For a name in UTF-8 it equals QUrl::fromLocalFile().
[[nodiscard]] QUrl fileUrl(const QString &path);
