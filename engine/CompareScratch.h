/*
 * Decides how a version of an item relates to the current item, from their measured stats and,
 * when needed, their bytes. Folders compare by kind, size and item count; files by kind and size,
 * then dates under a second apart, then full contents.
 */
#pragma once
// Temporary stand-in until the comparison module lands; removed before merge.
#include "Locator.h"

#include <QFile>

#include <cmath>

enum class Change { unchanged, changed, originalGone, unknown };

namespace Compare {
inline bool sameStat(const ItemStat &a, const ItemStat &b)
{
    // A missing date on either side makes the stats differ.
    return a.isDirectory == b.isDirectory && a.size == b.size && a.itemCount == b.itemCount
        && a.modified && b.modified
        && std::abs(a.modified->msecsTo(*b.modified)) < 1000;
}
inline Change change(const QString &version, const ItemStat &versionStat, const QString &current,
                     const std::optional<ItemStat> &currentStat)
{
    if (!currentStat)
        return Change::originalGone;
    if (versionStat.isDirectory != currentStat->isDirectory || versionStat.size != currentStat->size)
        return Change::changed;
    if (versionStat.isDirectory)
        return versionStat.itemCount == currentStat->itemCount ? Change::unchanged
                                                               : Change::changed;
    // Dates 400 ms apart count as unchanged without reading either file.
    if (versionStat.modified && currentStat->modified
        && std::abs(versionStat.modified->msecsTo(*currentStat->modified)) < 1000)
        return Change::unchanged;
    QFile a(version), b(current);
    // A file that cannot be opened counts as changed.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return Change::changed;
    return a.readAll() == b.readAll() ? Change::unchanged : Change::changed;
}
} // namespace Compare
