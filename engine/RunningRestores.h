#pragma once

#include "FileOperations.h"

#include <QList>
#include <QString>

#include <csignal>

/// The restores under way in this process. While one runs, a small record file in the record
/// folder names its hidden temporary copy (the folder it is in, by identity, and its name), so
/// that a later run can remove what a run that was killed left behind; and however the process
/// ends, it can stop them and wait while they remove their temporaries themselves.
namespace RunningRestores {

/// Where the records are kept (the application's own data folder); empty, the default, keeps
/// none. Set once, before the first restore.
void setRecordFolder(const QString &folder);
[[nodiscard]] QString recordFolder();

/// One restore's temporary copy `temporary`, noted from construction to destruction. Its
/// thread takes none of the quit signals meanwhile, so that the signal's handler can wait for it.
/// The record is visible only once it is locked and written. It outlives the restore when
/// the temporary does (it could not be removed), so that the next launch removes it.
/// The record folder is made for this user alone (0700).
class Entry
{
public:
    explicit Entry(const EntryRef &temporary);
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    /// Why the record could not be made and synced (the system's error number; EPERM for a
    /// record folder that others may write in), or 0. A restore without its record must not
    /// start: a kill could leave its hidden item with nothing to find it by. Always 0 where
    /// no record folder is set.
    [[nodiscard]] int error() const { return m_error; }

    /// Notes, before a replace swaps the temporary with `place`, that the temporary is now the
    /// whole copy: from then on an item of another identity under the temporary's name is
    /// the user's, which the next launch moves to the Trash, never removes. 0, or the system's
    /// error number when the note could not be written to the disk: then nothing may be swapped.
    [[nodiscard]] int noteCopied(const EntryRef &place);
    /// Notes that the current item is about to go to the Trash before the whole copy moves
    /// into its place (where the two cannot be swapped): a launch that finds the place empty
    /// then finishes the move. 0, or the system's error number.
    [[nodiscard]] int noteTrashing();

private:
    int makeRecord(const QString &folder);
    int note(const QByteArray &line);

    EntryRef m_temporary;
    int m_record = -1;
    int m_error = 0;
    QByteArray m_recordName;
    bool m_masked = false;
    sigset_t m_savedMask;
};

/// From now on copies under way break off and remove what they made; no new one starts.
/// Safe in a signal handler.
void stop();
[[nodiscard]] bool isStopping();

/// How long the end of a run waits for stopped restores to remove their hidden copies.
inline constexpr int stopBoundMs = 5'000;

/// Waits until no restore runs or `milliseconds` have passed; true when none runs. Safe in a
/// signal handler.
bool waitUntilIdle(int milliseconds);

/// At the end of a run: gives the restores under way `graceMs` to finish, then stops them and
/// waits at most `boundMs` for their clean-up; true when none runs any more.
bool finishOrStop(int graceMs, int boundMs);

/// A hidden item that a cut-off restore left where no launch can reach it: the folder that its
/// record names was renamed or replaced since. The record stays until the user is told.
struct LeftBehind
{
    /// What the user is told: where the hidden item was left.
    QString notice;
    /// The record's name in the records folder.
    QByteArray record;

    bool operator==(const LeftBehind &) const = default;
};

/// Settles what the restores of the records in `folder` left when their process is gone (the
/// record's lock is free), and removes each record once that is done. A restore's own hidden
/// copy is removed; a replace cut off after it swapped its copy with the current item is
/// finished: the current item goes to the Trash; one cut off after the current item went to
/// the Trash has the copy moved into the empty place. A record whose folder is not at hand (a
/// drive not connected) is kept for a later launch. Acts only on a folder of this user's that
/// no one else may write in, and only on records of this user's. Returns what the user is to
/// be told before forget() takes those records.
QList<LeftBehind> sweep(const QString &folder);

/// Removes from `folder` the records of `told`, once the user has been told of them.
void forget(const QString &folder, const QList<LeftBehind> &told);

} // namespace RunningRestores
