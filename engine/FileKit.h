#pragma once

#include "FileError.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

/// Small path and message helpers shared by the restorer, the Trash and the file operations.
/// Paths keep their bytes (see NativePath).
namespace FileKit {

/// The system's text for the error number `error`.
[[nodiscard]] QString systemError(int error);

/// `name` inside `folder`.
[[nodiscard]] QString joined(const QString &folder, const QString &name);

/// The folder of a clean absolute path ("/" for a top-level item).
[[nodiscard]] QString folderOf(const QString &path);

/// The last component of `path`, once cleaned (a trailing "/" aside); empty for the root,
/// which has no name. Messages show it through AppModelSupport::lastComponent().
[[nodiscard]] QString lastComponent(const QString &path);

/// `path` made absolute and clean.
[[nodiscard]] QString absoluteClean(const QString &path);

/// `path` with every symbolic link resolved as far as the path exists; the part that does not
/// exist is appended as it is.
[[nodiscard]] QString resolvedAsFarAsExists(const QString &path);

/// The path of the open folder `fd`, wherever it is now; empty when the system cannot say.
[[nodiscard]] QString pathOfFolder(int fd);

/// The error for the earlier copy's `source` that could not be read.
[[nodiscard]] FileError readError(const QString &source, int error);

/// Why the open folder `fd` may not be trusted with what only this user may put there (records,
/// mounts), or 0 when it may: it must be a folder of this user's that no one else may write in.
[[nodiscard]] int unsafeFolder(int fd);

/// renameat2(2), or a stand-in for it that a test gives.
using Rename = int (*)(int fromFolder, const char *from, int toFolder, const char *to,
                       unsigned int flags);

/// Renames the entry `from` of the open folder `fromFolder` to `to` in the open folder
/// `toFolder`, never over an entry that is there, also on a file system that takes no rename
/// flags (FUSE without them): there it looks first, then renames plainly. 0, or the system's
/// error number (EEXIST when something is there).
[[nodiscard]] int renameWithoutReplacing(int fromFolder, const QByteArray &from, int toFolder,
                                         const QByteArray &to, Rename rename = ::renameat2);

} // namespace FileKit
