#include "Compare.h"

#include "FileDescriptor.h"
#include "NativePath.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 1'048'576;
constexpr qint64 piece = chunkSize / 4;

// Less than one second apart at the file system's full precision; both dates must be there.
template<typename Measured> bool closeDates(const Measured &a, const Measured &b)
{
    if (!a.modified || !b.modified)
        return false;
    const qint64 nanoseconds =
        a.modified->msecsTo(*b.modified) * 1'000'000 + (b.modifiedNanos - a.modifiedNanos);
    return nanoseconds > -1'000'000'000 && nanoseconds < 1'000'000'000;
}

bool sameEntry(const FolderEntry &a, const FolderEntry &b)
{
    if (a.isDirectory != b.isDirectory)
        return false;
    if (a.isDirectory)
        return (!a.modified && !b.modified) || closeDates(a, b);
    return a.size == b.size && closeDates(a, b);
}

// The order the file manager lists names in: the user's collation, case-insensitive, with
// digit runs compared by value. The C locale collates by code point and ignores numeric mode,
// so it gives way to the root-like English one there.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Names the collation finds equal fall back to their code points, so the order is stable.
void sortByName(QList<FolderEntry> &entries, const QCollator &collator)
{
    if (entries.size() < 2)
        return;
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(entries[i].name), i);
    std::sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        const int order = a.first.compare(b.first);
        if (order != 0)
            return order < 0;
        return entries[a.second].name < entries[b.second].name;
    });
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto &key : keys)
        sorted.append(std::move(entries[key.second]));
    entries = std::move(sorted);
}

// Fills `buffer` up to `capacity` bytes, fewer only at the end of the file. -1 when a read
// fails.
qint64 readChunk(int fd, char *buffer, qint64 capacity)
{
    qint64 filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, buffer + filled, size_t(capacity - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

} // namespace

QString rawValue(Change change)
{
    switch (change) {
    case Change::unchanged:
        return QStringLiteral("unchanged");
    case Change::changed:
        return QStringLiteral("changed");
    case Change::originalGone:
        return QStringLiteral("originalGone");
    case Change::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<Change> changeFromRawValue(const QString &raw)
{
    for (Change c : {Change::unchanged, Change::changed, Change::originalGone, Change::unknown}) {
        if (rawValue(c) == raw)
            return c;
    }
    return std::nullopt;
}

QString FolderEntry::displayName() const
{
    return NativePath::display(name);
}

size_t qHash(const FolderEntry &entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.name, entry.isDirectory, entry.size, entry.modified.has_value(),
                      entry.modified.value_or(QDateTime()), entry.modifiedNanos);
}

size_t qHash(const FolderDiff &diff, size_t seed) noexcept
{
    return qHashMulti(seed, diff.deleted, diff.added, diff.changed, diff.unchangedCount);
}

namespace Compare {

Change change(const QString &versionPath, const ItemStat &versionStat, const QString &currentPath,
              const std::optional<ItemStat> &currentStat)
{
    if (!currentStat)
        return Change::originalGone;
    if (versionStat.isDirectory != currentStat->isDirectory)
        return Change::changed;
    if (versionStat.size != currentStat->size)
        return Change::changed;
    if (versionStat.isDirectory) {
        // Truncated counts are compared as they stand.
        if (versionStat.itemCount != currentStat->itemCount)
            return Change::changed;
        return isEmpty(folderDiff(versionPath, currentPath)) ? Change::unchanged : Change::changed;
    }
    if (closeDates(versionStat, *currentStat))
        return Change::unchanged;
    if (versionStat.size > contentCompareLimit)
        return Change::changed;
    return sameContents(versionPath, currentPath) ? Change::unchanged : Change::changed;
}

FolderDiff folderDiff(const QString &oldFolder, const QString &newFolder)
{
    const QHash<QString, FolderEntry> oldEntries = listing(oldFolder);
    const QHash<QString, FolderEntry> newEntries = listing(newFolder);

    FolderDiff diff;
    for (const FolderEntry &entry : oldEntries) {
        const auto now = newEntries.constFind(entry.name);
        if (now == newEntries.cend())
            diff.deleted.append(entry);
        else if (sameEntry(entry, *now))
            ++diff.unchangedCount;
        else
            diff.changed.append(entry);
    }
    for (const FolderEntry &entry : newEntries) {
        if (!oldEntries.contains(entry.name))
            diff.added.append(entry);
    }

    if (diff.deleted.size() > 1 || diff.added.size() > 1 || diff.changed.size() > 1) {
        const QCollator collator = nameCollator();
        ::sortByName(diff.deleted, collator);
        ::sortByName(diff.added, collator);
        ::sortByName(diff.changed, collator);
    }
    return diff;
}

QHash<QString, FolderEntry> listing(const QString &folder)
{
    QHash<QString, FolderEntry> entries;
    const int fd = openForReading(folder, O_DIRECTORY);
    if (fd < 0)
        return entries;
    // The stream owns fd from here on.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent *item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        FolderEntry entry;
        entry.name = NativePath::decode(item->d_name);
        struct stat st;
        if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = entry.isDirectory ? 0 : qint64(st.st_size);
            entry.modified = Locator::modifiedDate(st.st_mtim);
            entry.modifiedNanos = Locator::modifiedNanos(st.st_mtim);
        }
        entries.insert(entry.name, std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

bool isEmpty(const FolderDiff &diff)
{
    return diff.deleted.isEmpty() && diff.added.isEmpty() && diff.changed.isEmpty();
}

bool sameContents(const QString &pathA, const QString &pathB)
{
    // Opening a FIFO for reading would wait for a writer: open without waiting, then read only
    // regular files.
    const FileDescriptor a(openForReading(pathA, O_NONBLOCK));
    const FileDescriptor b(openForReading(pathB, O_NONBLOCK));
    if (a.get() < 0 || b.get() < 0 || !isRegularFile(a.get()) || !isRegularFile(b.get()))
        return false;
    ::posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Each chunk is read and compared a quarter at a time, so that the two pieces compared are
    // still in the processor's cache; the result is the same as comparing whole chunks.
    const std::unique_ptr<char[]> bufferA(new char[piece]);
    const std::unique_ptr<char[]> bufferB(new char[piece]);
    for (;;) {
        qint64 chunk = 0;
        while (chunk < chunkSize) {
            const qint64 lengthA = readChunk(a.get(), bufferA.get(), piece);
            const qint64 lengthB = readChunk(b.get(), bufferB.get(), piece);
            // Bytes that cannot be read are not known to be the same.
            if (lengthA < 0 || lengthB < 0 || lengthA != lengthB)
                return false;
            if (std::memcmp(bufferA.get(), bufferB.get(), size_t(lengthA)) != 0)
                return false;
            chunk += lengthA;
            // Both files ended together.
            if (lengthA < piece)
                return true;
        }
    }
}

bool sameStat(const ItemStat &a, const ItemStat &b)
{
    return a.isDirectory == b.isDirectory && a.size == b.size && a.itemCount == b.itemCount &&
           closeDates(a, b);
}

void sortByName(QList<FolderEntry> &entries)
{
    ::sortByName(entries, nameCollator());
}

} // namespace Compare
