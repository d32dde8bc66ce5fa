#pragma once

#include <QString>
#include <QVariant>

/// The absolute path that a value from QML names: a path, or a file URL (a QUrl or its text);
/// empty for anything else (another kind of URL, a relative path, undefined).
[[nodiscard]] QString localPath(const QVariant &pathOrUrl);
