#pragma once

#include "FileOperations.h"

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
class Entry
{
public:
    explicit Entry(const EntryRef &temporary);
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

private:
    int m_record = -1;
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

/// Removes the temporaries named by the records in `folder` whose restore no longer runs (its
/// process is gone: the record's lock is free), and those records.
void sweep(const QString &folder);

} // namespace RunningRestores
