#pragma once

// Helpers that several of AppModel's files share. Private to the model.

#include "FileKit.h"
#include "NativePath.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace AppModelSupport {

/// FileKit::lastComponent() of `path` for a message: "/" for the root itself; bytes of a name
/// that are not text show as U+FFFD, and the name is isolated from the sentence around it
/// (NativePath::inSentence).
inline QString lastComponent(const QString &path)
{
    const QString name = FileKit::lastComponent(path);
    if (name.isEmpty() && path.startsWith(u'/'))
        return QStringLiteral("/");
    return NativePath::inSentence(name);
}

template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace AppModelSupport
