#pragma once

#include <QString>

/// A failure of the file system (a copy, a move, a move to the Trash), with its own description.
struct FileError
{
    /// The text to show: what failed, on which side and for which item, with the system's
    /// reason.
    QString text;

    /// This failure followed by the sentence `more`.
    [[nodiscard]] FileError followedBy(const QString &more) const
    {
        return {text + (text.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + more};
    }

    bool operator==(const FileError &) const = default;
};
