#pragma once

// Helpers that several of AppModel's files share. Private to the model.

#include "NativePath.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace AppModelSupport {

/// The last component of `path` for a message, a trailing "/" aside; "/" for the root itself.
/// Bytes of a name that are not text show as U+FFFD; the name is isolated from the sentence
/// around it (NativePath::inSentence).
inline QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/")
        return trimmed;
    return NativePath::inSentence(trimmed.mid(trimmed.lastIndexOf(u'/') + 1));
}

template<typename T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace AppModelSupport
