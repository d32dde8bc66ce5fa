/*
 * Parses two line-based texts into records: the kernel's mountinfo into Entry values and the
 * simulated tab-separated volume table into Volume values. A line that does not fit its format is
 * dropped, and the rest of the text is still read. Mountinfo path fields go through unescape() and
 * then NativePath::decode(), so names that are not UTF-8 keep their bytes. covers() is the prefix
 * test that both lookups share. mountFor() and volumeFor() differ only in which of two equally
 * long mount points wins.
 */
#include "MountTable.h"

#include "NativePath.h"

#include <QDir>

namespace MountTable {

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

QString decodedName(QByteArrayView field)
{
    // Escapes are undone before decoding so that decode() sees the real bytes; in the other order
    // "\040" would stay four characters instead of becoming a space.
    return NativePath::decode(unescape(field));
}

std::optional<int> number(const QByteArray &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    // An empty field or one such as "12x" fails toInt, and the caller then rejects the whole line.
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<Entry> parseLine(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    // id parent major:minor root mount-point options [optional…] - type source super-options
    const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
    if (separator < 0 || fields.size() < separator + 3)
        return std::nullopt;

    Entry entry;
    const auto id = number(fields[0]);
    const auto parentId = number(fields[1]);
    // "8:1" gives major 8 and minor 1; any other shape rejects the line.
    const QList<QByteArray> device = fields[2].split(':');
    if (!id || !parentId || device.size() != 2)
        return std::nullopt;
    bool majorOk = false;
    bool minorOk = false;
    entry.id = *id;
    entry.parentId = *parentId;
    entry.major = device[0].toUInt(&majorOk);
    entry.minor = device[1].toUInt(&minorOk);
    // A mount point that is not absolute rejects the line, so covers() only ever compares absolute
    // paths.
    if (!majorOk || !minorOk || !fields[4].startsWith('/'))
        return std::nullopt;
    entry.mountPoint = decodedName(fields[4]);
    // Options are split on commas and are not unescaped; SkipEmptyParts drops the empty items that
    // doubled commas leave.
    entry.options = QString::fromUtf8(fields[5]).split(u',', Qt::SkipEmptyParts);
    entry.fileSystem = decodedName(fields[separator + 1]);
    entry.source = decodedName(fields[separator + 2]);
    // The super options are the one field after the separator that may be missing.
    if (fields.size() > separator + 3)
        entry.superOptions = decodedName(fields[separator + 3]).split(u',', Qt::SkipEmptyParts);
    return entry;
}

std::optional<Volume> parseVolumeLine(QByteArray line, const QString &root)
{
    // Chopping the carriage return lets a table saved with CRLF line ends parse like one with LF.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith('#'))
        return std::nullopt;
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 4)
        return std::nullopt;

    const QString mountPoint = QString::fromUtf8(fields[0]);
    const QString name = QString::fromUtf8(fields[1]);
    const QString type = QString::fromUtf8(fields[2]);
    // Access is compared after trimming, so "rw " is accepted and "RW" is not.
    const QByteArray access = fields[3].trimmed();
    if (!mountPoint.startsWith(u'/') || name.isEmpty() || type.isEmpty() ||
        (access != "ro" && access != "rw"))
        return std::nullopt;
    // A mount point must stay inside the root.
    const QString clean = QDir::cleanPath(mountPoint);
    // After cleanPath, a ".." component that is still left would reach above the root, so the line
    // is dropped.
    if (clean.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;

    Volume volume;
    // With root "/tmp/r", "/" maps to "/tmp/r" and "/Volumes/Disk" to "/tmp/r/Volumes/Disk"; with
    // root "/" the cleaned path is kept as it is.
    if (clean == u"/")
        volume.mountPoint = root;
    else if (root == u"/")
        volume.mountPoint = clean;
    else
        volume.mountPoint = root + clean;
    volume.name = name;
    volume.fileSystem = type;
    volume.isReadOnly = access == "ro";
    return volume;
}

} // namespace

bool Entry::isReadOnly() const
{
    // Read-only at either the mount level or the super-block level counts.
    return options.contains(QStringLiteral("ro")) || superOptions.contains(QStringLiteral("ro"));
}

QByteArray unescape(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs a backslash followed by three octal digits. "\040" gives (0<<6)|(4<<3)|0
        // = 32, a space. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QList<Entry> parseMountInfo(const QByteArray &text)
{
    QList<Entry> entries;
    // The empty piece after a trailing newline fails parseLine and adds nothing.
    for (const QByteArray &line : text.split('\n')) {
        if (auto entry = parseLine(line))
            entries.append(std::move(*entry));
    }
    return entries;
}

QList<Volume> parseVolumeTable(const QByteArray &text, const QString &root)
{
    QList<Volume> volumes;
    for (const QByteArray &line : text.split('\n')) {
        if (auto volume = parseVolumeLine(line, root))
            volumes.append(std::move(*volume));
    }
    return volumes;
}

bool covers(const QString &mountPoint, const QString &path)
{
    // "/" is treated apart, since the boundary test below would otherwise need "//" after it.
    if (mountPoint == u"/")
        return path.startsWith(u'/');
    // The character after the prefix must be '/' or the end: "/home" covers "/home" and "/home/a"
    // but not "/homework".
    return path.startsWith(mountPoint) &&
           (path.size() == mountPoint.size() || path.at(mountPoint.size()) == u'/');
}

std::optional<qsizetype> mountFor(const QList<Entry> &entries, const QString &path)
{
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &mountPoint = entries[i].mountPoint;
        // ">=" lets the later of two equally long mount points win.
        if (covers(mountPoint, path) &&
            (!best || mountPoint.size() >= entries[*best].mountPoint.size()))
            best = i;
    }
    return best;
}

std::optional<qsizetype> volumeFor(const QList<Volume> &volumes, const QString &path)
{
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const QString &mountPoint = volumes[i].mountPoint;
        // ">" keeps the earlier of two equally long mount points.
        if (covers(mountPoint, path) &&
            (!best || mountPoint.size() > volumes[*best].mountPoint.size()))
            best = i;
    }
    return best;
}

} // namespace MountTable
