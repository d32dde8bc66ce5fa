#pragma once

#include <QString>

/// A failure of the file system (a copy, a move, a move to the Trash), with its own description.
struct FileError
{
    /// The text to show: what failed, on which side and for which item, with the system's
    /// reason.
    QString text;

    bool operator==(const FileError &) const = default;
};
