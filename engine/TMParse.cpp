#include "TMParse.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "NativePath.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

bool Destination::isNetwork() const
{
    return kind.toLower().contains(u"network"_s);
}

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A path without its trailing "/"s; "/" itself stays.
QStringView withoutTrailingSlash(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A NUL would make the system read a shorter path than the one shown, and a ".." component
// would lead out of the folder the listing is about: lines with either name nothing usable.
bool isUsableLine(QStringView line)
{
    return !line.contains(QChar(u'\0'));
}

bool isUsablePath(QStringView path)
{
    if (!isUsableLine(path))
        return false;
    for (const QStringView component : path.split(u'/')) {
        if (component == u"..")
            return false;
    }
    return true;
}

template<typename Entry> void sortNewestFirst(QList<Entry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.date > b.date; });
}

} // namespace

namespace Stamp {

std::optional<QDateTime> date(QStringView text, const QTimeZone &zone)
{
    // One per thread, so that parsers on several threads never share a matcher.
    thread_local const QRegularExpression pattern(
        u"([0-9]{4})-([0-9]{2})-([0-9]{2})-([0-9]{2})([0-9]{2})([0-9]{2})"_s);
    // The matcher refuses text with the lone surrogates that keep a name's stray bytes.
    const QString matchable = NativePath::display(text.toString());
    const QRegularExpressionMatch match = pattern.match(matchable);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = [&match](int group) { return match.capturedView(group).toInt(); };
    const int year = field(1), month = field(2), day = field(3);
    const int hour = field(4), minute = field(5), second = field(6);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59)
        return std::nullopt;

    // Values that name no real instant roll over as calendar arithmetic does: 31 April is
    // 1 May, a second of 60 to 99 runs into the next minute, and the year 0 is the year before
    // 1 (which QDate numbers -1).
    const QDate calendarDay = QDate(year == 0 ? -1 : year, month, 1).addDays(day - 1);
    const QTime time(hour, minute);
    QDateTime instant(calendarDay, time, zone);
    if (!instant.isValid() && zone.isValid()) {
        // A local time that a daylight-saving change skips is read with the offset in force
        // before the change, which moves it forward by the length of the gap.
        const QDateTime wall(calendarDay, time, QTimeZone::utc());
        instant = wall.addSecs(-zone.offsetFromUtc(wall.addDays(-1)));
    }
    if (!instant.isValid())
        return std::nullopt;
    return instant.addSecs(second).toUTC();
}

} // namespace Stamp

namespace TMParse {

QStringList lines(QStringView text)
{
    QStringList result;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QStringView line = text.sliced(start, end - start).trimmed();
        if (!line.isEmpty())
            result.append(line.toString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A carriage return and line feed leave an empty piece between them, which is dropped.
        if (isLineBreak(text[i])) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return result;
}

QList<Destination> destinations(const QString &output)
{
    // Only these three fields are read; every other field of a record is dropped.
    struct Record
    {
        std::optional<QString> name, kind, mountPoint;
    } record;
    QList<Destination> result;
    const auto flush = [&] {
        if (record.name)
            result.append({*record.name, record.kind.value_or(QString()), record.mountPoint});
        record = {};
    };

    for (const QString &line : lines(output)) {
        if (line.startsWith(u"===="_s)) {
            flush();
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView key = QStringView(line).first(colon).trimmed();
        const QStringView value = QStringView(line).sliced(colon + 1).trimmed();
        // A message of the tool itself ("tmutil: …") is no field.
        if (key.isEmpty() || value.isEmpty() || key == u"tmutil")
            continue;
        if (key == u"Name") {
            // Records that follow each other without a separator line are still told apart.
            if (record.name)
                flush();
            record.name = value.toString();
        } else if (key == u"Kind") {
            record.kind = value.toString();
        } else if (key == u"Mount Point") {
            record.mountPoint = value.toString();
        }
    }
    flush();
    return result;
}

BackupListing listBackups(const QString &output, qint32 status, const QTimeZone &zone)
{
    QList<Backup> backups;
    QSet<QString> seen;
    for (const QString &line : lines(output)) {
        if (!line.startsWith(u'/') || !isUsablePath(line))
            continue;
        const QStringView root = withoutTrailingSlash(line);
        const QString name = FileKit::lastComponent(root.toString());
        if (name.endsWith(u".inProgress"_s) || name.endsWith(u".interrupted"_s))
            continue;
        if (seen.contains(line))
            continue;
        const std::optional<QDateTime> date = Stamp::date(name, zone);
        if (!date)
            continue;
        seen.insert(line);
        backups.append({root.toString(), *date});
    }
    if (!backups.isEmpty()) {
        sortNewestFirst(backups);
        return BackupListing::found(std::move(backups));
    }

    // The failure words outrank the exit status.
    const QString lowered = output.toLower();
    for (const QString &words :
         {u"no machine directory"_s, u"no backups found"_s, u"no destinations"_s}) {
        if (lowered.contains(words))
            return BackupListing::noDisk();
    }
    for (const QString &words :
         {u"operation not permitted"_s, u"full disk access"_s, u"code=1 "_s}) {
        if (lowered.contains(words))
            return BackupListing::notPermitted();
    }
    if (status != 0) {
        const QString message = output.trimmed();
        if (message.isEmpty())
            return BackupListing::failed(u"tmutil listbackups failed (status %1)"_s.arg(status));
        return BackupListing::failed(message);
    }
    return BackupListing::found({});
}

std::optional<QString> machineDirectory(const QString &output)
{
    for (const QString &line : lines(output)) {
        if (line.startsWith(u'/') && isUsablePath(line))
            return withoutTrailingSlash(line).toString();
    }
    return std::nullopt;
}

QList<Backup> backupsInMachineDirectory(const QString &folder, const QTimeZone &zone)
{
    const QString base = withoutTrailingSlash(folder).toString();
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    QList<Backup> backups;
    // Names keep their bytes, so that each backup's path leads to its own folder.
    for (const QString &name : namesIn(folder)) {
        if (name.endsWith(u".inProgress"_s))
            continue;
        if (const std::optional<QDateTime> date = Stamp::date(name, zone))
            backups.append({prefix + name, *date});
    }
    sortNewestFirst(backups);
    return backups;
}

QList<LocalSnapshot> localSnapshots(const QString &output, const QTimeZone &zone)
{
    QList<LocalSnapshot> snapshots;
    QSet<QString> seen;
    for (const QString &line : lines(output)) {
        if (!line.startsWith(u"com.apple.TimeMachine."_s) || !isUsableLine(line) ||
            seen.contains(line))
            continue;
        if (const std::optional<QDateTime> date = Stamp::date(line, zone)) {
            seen.insert(line);
            snapshots.append({line, *date});
        }
    }
    sortNewestFirst(snapshots);
    return snapshots;
}

} // namespace TMParse
