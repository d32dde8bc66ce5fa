#pragma once

#include "Expected.h"
#include "FileError.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <sys/types.h>

/// One entry of an open folder, where a file operation acts: the folder stays the one that was
/// opened, even when a folder on its path is swapped meanwhile. `path` names it in messages.
struct EntryRef
{
    int folder = -1;
    QByteArray name; ///< one name, no "/"
    QString path;

    /// Something is at the entry, a dangling symbolic link included.
    [[nodiscard]] bool isPresent() const;
};

/// The entry at a path, through its folder opened once (following the links of the folder's
/// path, as the path itself would).
class OpenedEntry
{
public:
    explicit OpenedEntry(const QString &path);
    ~OpenedEntry();
    OpenedEntry(const OpenedEntry &) = delete;
    OpenedEntry &operator=(const OpenedEntry &) = delete;

    /// Whether the folder is open; error() says why not.
    [[nodiscard]] bool isOpen() const { return m_folder >= 0; }
    [[nodiscard]] int error() const { return m_error; }

    /// The entry itself, and another entry `name` of the same folder.
    [[nodiscard]] EntryRef entry() const { return {m_folder, m_name, m_path}; }
    [[nodiscard]] EntryRef sibling(const QByteArray &name) const;
    /// Something is at the entry `name` of the folder (a link that points nowhere included).
    [[nodiscard]] bool holds(const QByteArray &name) const;
    /// The path of the folder that was opened, links resolved, wherever it is now.
    [[nodiscard]] QString folderPath() const;

private:
    int m_folder = -1;
    int m_error = 0;
    QByteArray m_name;
    QString m_path;
};

/// `failure` followed by the sentence that the unfinished copy of `item` (the user's item, named
/// by its last component) could not be removed.
[[nodiscard]] FileError withUnfinishedCopyLeft(const FileError &failure, const QString &item);

/// The file operations of a restore besides moving to the Trash. The restorer uses this class
/// as it is; tests derive from it to make an operation fail at a chosen moment. Every operation
/// acts on entries of open folders (see EntryRef).
class FileOperations
{
public:
    virtual ~FileOperations() = default;

    /// Whether a copy is to break off: a restore's copy stops when the run ends, while other
    /// copies (an undo's move across file systems) always run to their end.
    using StopTest = bool (*)();

    /// Copies the item `source` as the new entry `target` as "cp -a" would: folders recursively,
    /// file contents with their holes, permission bits (less set-user/group-ID), times,
    /// extended attributes other than access-control lists (the copy has none), symbolic links
    /// as links, hard links within the item as hard links, FIFOs made anew; sockets and device
    /// files are left out. The whole copy, `target`'s name in its folder included, is on the
    /// disk before it returns, by one sync of the file system that holds it (see
    /// syncFileSystem()); a write-back that failed meanwhile is the copy's failure. All or
    /// nothing: on failure, whatever it made is removed again, and the failure names it when
    /// it cannot be. The copy breaks off once `stopped` (when given) answers true.
    /// A failure names the side that failed: the earlier copy's file that could not be read,
    /// or `item` (the restored item's place; `target.path` when empty) that could not be written.
    [[nodiscard]] Expected<void, FileError> copy(const EntryRef &source, const EntryRef &target,
                                                 const QString &item = {},
                                                 StopTest stopped = nullptr);

    /// Moves `source` (a link itself) to `target`, where nothing may be; never replaces
    /// anything. Across file systems it copies and then removes the source. A failure names
    /// both entries, or only `item` (the restored item, as the user knows it) when given.
    [[nodiscard]] virtual Expected<void, FileError>
    move(const EntryRef &source, const EntryRef &target, const QString &item = {});

    /// Swaps the entries `a` and `b` in one step, both of which must exist: 0, or the system's
    /// error number (EINVAL when the file system cannot swap).
    virtual int exchange(const EntryRef &a, const EntryRef &b);

    /// Removes `entry` with everything inside it, following no link; true when nothing is left.
    virtual bool remove(const EntryRef &entry);

    /// Writes what was written to the open file or folder `fd` through to the disk: 0, or the
    /// system's error number.
    virtual int sync(int fd);

    /// Writes everything written to the file system that holds the open folder `fd` through to
    /// the disk: 0, or the system's error number, also when a write-back to that file system
    /// failed since `fd` was opened (or since the last call with it), whichever file it was.
    virtual int syncFileSystem(int fd);

protected:
    /// Copies the bytes of the regular file `source`, open for reading as `from`, into the new
    /// file open for writing as `to`, keeping its holes. copy() calls it for every regular file;
    /// `item` is what a write failure names; it breaks off once `stopped` (when given) says so.
    [[nodiscard]] virtual Expected<void, FileError>
    copyContents(int from, int to, const QString &source, const QString &item, StopTest stopped);

private:
    struct Copy;
    Expected<void, FileError> copyEntry(Copy &copy, int sourceFolder, const QByteArray &sourceName,
                                        const QString &sourcePath, int targetFolder,
                                        const QByteArray &targetName, const QByteArray &relative,
                                        bool &made);
    Expected<void, FileError> copyFolder(Copy &copy, int from, int to, const QString &sourcePath,
                                         const QByteArray &relative);
    /// The last steps for a file or folder `from` copied as `to`: its extended attributes, its
    /// permission bits `mode` and its `times`.
    Expected<void, FileError> finish(Copy &copy, int from, int to, mode_t mode,
                                     const struct timespec times[2], const QString &sourcePath);
};
