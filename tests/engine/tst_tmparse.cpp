/*
 * Tests the TMParse text parsers and Stamp::date as data-driven QTest slots: each *_data slot
 * fills a table of rows, and its paired slot fetches the columns and compares the parser's result
 * with the expected value. The show() helpers in the anonymous namespace turn dates, backups,
 * snapshots, destinations and listings into readable strings. The global toString overloads pass
 * those strings to QTest, so a failed QCOMPARE prints both sides legibly. The rows cover line
 * splitting, reading a timestamp in a given zone, record parsing, and how backups, failure wording
 * and process status are ranked against each other. Later slots read a real temporary folder, sort
 * 20,000 entries, and feed large hostile inputs to every parser.
 */
#include "NativePath.h"
#include "TMParse.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Seconds default to zero, so most rows name only hour and minute; the result is always in UTC.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// An invalid date prints as "none", so a parse that found nothing and an expected absence print
// alike. Valid dates are converted to UTC first, so the same instant built in two zones prints
// identically.
QString show(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODate) : u"none"_s;
}

QString show(const Backup &backup)
{
    return backup.root + u" @ "_s + show(backup.date);
}

QString show(const LocalSnapshot &snapshot)
{
    return snapshot.name + u" @ "_s + show(snapshot.date);
}

// A missing mount point prints "nowhere", so nullopt and an empty path look different in failure
// output.
QString show(const Destination &destination)
{
    return u"%1 (%2) at %3"_s.arg(destination.name, destination.kind,
                                  destination.mountPoint.value_or(u"nowhere"_s));
}

// Joins the shown entries with "; " inside brackets; two backups print as "[r1 @ d1; r2 @ d2]".
// Each element type needs its own show overload declared above.
template<typename T> QString show(const QList<T> &list)
{
    QStringList parts;
    for (const T &entry : list)
        parts.append(show(entry));
    return u"["_s + parts.join(u"; "_s) + u"]"_s;
}

// Only the kinds that carry a payload print it: found lists its backups and failed quotes its
// message.
QString show(const BackupListing &listing)
{
    switch (listing.kind) {
    case BackupListing::Kind::found:
        return u"found "_s + show(listing.backups);
    case BackupListing::Kind::failed:
        return u"failed \"%1\""_s.arg(listing.message);
    case BackupListing::Kind::noDisk:
        return u"noDisk"_s;
    case BackupListing::Kind::notPermitted:
        return u"notPermitted"_s;
    }
    // Reached only for a kind value outside the four enumerators.
    return {};
}

} // namespace

// QTest picks these global overloads for the compared types, so QCOMPARE on lists and listings
// prints them through show() rather than as opaque values.
char *toString(const QList<Destination> &list)
{
    return QTest::toString(show(list));
}
char *toString(const QList<Backup> &list)
{
    return QTest::toString(show(list));
}
char *toString(const QList<LocalSnapshot> &list)
{
    return QTest::toString(show(list));
}
char *toString(const BackupListing &listing)
{
    return QTest::toString(show(listing));
}

// m_utc is the zone passed to every parser call that reads stamps, so those rows expect UTC
// results.
class TestTMParse : public QObject
{
    Q_OBJECT

    const QTimeZone m_utc = QTimeZone::utc();

private slots:
    // Lines break at LF, CR, CR LF (counted once), vertical tab, form feed, NEL and the Unicode
    // line and paragraph separators. Each line is trimmed of whitespace, including no-break, em
    // and ideographic spaces, and is dropped if nothing is left.
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("line feeds") << u"a\nb\n"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR LF is one break") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR only") << u"a\rb\rc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("vertical tab and form feed")
            << u"a\vb\fc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("NEL, line and paragraph separators")
            << u"a\u0085b\u2028c\u2029d"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("empty and blank lines dropped")
            << u"\n\n  \t\n a \n\r\n"_s << QStringList{u"a"_s};
        QTest::newRow("tabs and Unicode spaces trimmed, inner ones kept")
            << u"\t\u00A0\u2003x \u3000y\u3000 \u202F"_s << QStringList{u"x \u3000y"_s};
        // U+200B is not whitespace to the trimming, so it survives on both ends.
        QTest::newRow("zero-width space is not whitespace")
            << u"\u200Bx\u200B"_s << QStringList{u"\u200Bx\u200B"_s};
        // A null string gives an empty list, not a list holding one empty line.
        QTest::newRow("empty text") << QString() << QStringList{};
    }

    void lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(TMParse::lines(text), expected);
    }

    // Stamp::date finds the first well-formed yyyy-MM-dd-HHmmss run anywhere in the text and reads
    // it as wall-clock time in the given zone. Fields out of range reject the stamp, except that
    // seconds and the day within a month roll over.
    void stamp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("expected"); // invalid for no date

        const QDateTime none;
        QTest::newRow("bare stamp")
            << u"2024-05-01-101500"_s << "UTC"_ba << utc(2024, 5, 1, 10, 15);
        // Berlin is on UTC+2 on 1 May, so 10:15 local time is 08:15 UTC.
        QTest::newRow("read in the given zone")
            << u"2024-05-01-101500"_s << "Europe/Berlin"_ba << utc(2024, 5, 1, 8, 15);
        QTest::newRow("inside a snapshot name")
            << u"com.apple.TimeMachine.2024-05-01-101500.local"_s << "UTC"_ba
            << utc(2024, 5, 1, 10, 15);
        QTest::newRow("first of two stamps")
            << u"x2023-01-02-030405 2024-05-01-101500"_s << "UTC"_ba << utc(2023, 1, 2, 3, 4, 5);
        // Neighbouring digits do not block a match. A leading digit is skipped, and after the six
        // time digits anything that follows is ignored.
        QTest::newRow("digit before the stamp")
            << u"12024-05-01-101500"_s << "UTC"_ba << utc(2024, 5, 1, 10, 15);
        QTest::newRow("digit after the stamp")
            << u"2024-05-01-1015009"_s << "UTC"_ba << utc(2024, 5, 1, 10, 15);
        // A malformed stamp, here with a one-digit day, is passed over and the search goes on to
        // the next one.
        QTest::newRow("later stamp after a broken one")
            << u"2024-05-1-101500 2024-05-02-101500"_s << "UTC"_ba << utc(2024, 5, 2, 10, 15);
        QTest::newRow("too few digits") << u"2024-05-01-10150"_s << "UTC"_ba << none;
        QTest::newRow("one-digit month") << u"2024-5-01-101500"_s << "UTC"_ba << none;
        // Month must be 01..12, day 01..31, hour below 24 and minute below 60; any other value
        // gives no date.
        QTest::newRow("month 00") << u"2024-00-01-101500"_s << "UTC"_ba << none;
        QTest::newRow("month 13") << u"2024-13-01-101500"_s << "UTC"_ba << none;
        QTest::newRow("day 00") << u"2024-05-00-101500"_s << "UTC"_ba << none;
        QTest::newRow("day 32") << u"2024-05-32-101500"_s << "UTC"_ba << none;
        QTest::newRow("hour 24") << u"2024-05-01-241500"_s << "UTC"_ba << none;
        QTest::newRow("minute 60") << u"2024-05-01-106000"_s << "UTC"_ba << none;
        QTest::newRow("largest fields")
            << u"2024-12-31-235959"_s << "UTC"_ba << utc(2024, 12, 31, 23, 59, 59);
        // Seconds are not range-checked but added: 10:15 plus 99 seconds is 10:16:39.
        QTest::newRow("second 99 runs on")
            << u"2024-05-01-101599"_s << "UTC"_ba << utc(2024, 5, 1, 10, 16, 39);
        // A day within 1..31 that the month lacks rolls forward. 31 April becomes 1 May, and 29
        // February 2023 becomes 1 March.
        QTest::newRow("31 April is 1 May")
            << u"2024-04-31-101500"_s << "UTC"_ba << utc(2024, 5, 1, 10, 15);
        QTest::newRow("29 February of a common year")
            << u"2023-02-29-000000"_s << "UTC"_ba << utc(2023, 3, 1, 0, 0);
        // QDate has no year zero and counts the year before year 1 as -1, so year 0000 maps to -1.
        QTest::newRow("year 0000") << u"0000-01-01-000000"_s << "UTC"_ba << utc(-1, 1, 1, 0, 0);
        QTest::newRow("year 9999")
            << u"9999-12-31-235959"_s << "UTC"_ba << utc(9999, 12, 31, 23, 59, 59);
        // 02:30 did not exist in Berlin on 31 March 2024. It is read as 03:30 in summer time
        // (UTC+2), which is 01:30 UTC.
        QTest::newRow("hour skipped by daylight saving moves forward")
            << u"2024-03-31-023000"_s << "Europe/Berlin"_ba << utc(2024, 3, 31, 1, 30);
        // Only ASCII digits form a stamp, so fullwidth and Arabic-Indic digits give no date.
        QTest::newRow("fullwidth digits") << u"２０２４-05-01-101500"_s << "UTC"_ba << none;
        QTest::newRow("Arabic-Indic digits")
            << u"\u0662\u0660\u0662\u0664-05-01-101500"_s << "UTC"_ba << none;
        QTest::newRow("empty") << QString() << "UTC"_ba << none;
    }

    // Comparing the shown strings first gives a readable failure; the direct comparison then also
    // checks the exact QDateTime. REQUIRE_INSTALLED guards rows whose zone the local time-zone
    // database may lack.
    void stamp()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, expected);
        const QTimeZone timeZone(zone);
        REQUIRE_INSTALLED(timeZone.isValid(), "the time-zone database (tzdata) lacks this zone");
        const std::optional<QDateTime> date = Stamp::date(text, timeZone);
        QCOMPARE(show(date.value_or(QDateTime())), show(expected));
        if (date)
            QCOMPARE(*date, expected);
    }

    // Output is "key : value" lines. A record opens at each Name line, and a line beginning with
    // "=" also ends the current one. Only Name, Kind and Mount Point are kept, so ID and URL lines
    // are ignored.
    void destinations_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<Destination>>("expected");

        const Destination disk{u"Backup Disk"_s, u"Local"_s, u"/Volumes/Backup Disk"_s};
        const Destination nas{u"NAS"_s, u"Network"_s, std::nullopt};
        QTest::newRow("two records with a separator")
            << u"====================================================\n"
               "Name          : Backup Disk\n"
               "Kind          : Local\n"
               "Mount Point   : /Volumes/Backup Disk\n"
               "ID            : 1F3A\n"
               "====================================================\n"
               "Name          : NAS\n"
               "Kind          : Network\n"
               "URL           : smb://nas.local/tm\n"_s
            << QList<Destination>{disk, nas};
        QTest::newRow("two records without a separator")
            << u"Name: Backup Disk\nKind: Local\nMount Point: /Volumes/Backup Disk\n"
               "Name: NAS\nKind: Network\n"_s
            << QList<Destination>{disk, nas};
        // A missing Kind is an empty QString; a missing Mount Point is nullopt.
        QTest::newRow("no kind") << u"Name : A\n"_s
                                 << QList<Destination>{{u"A"_s, QString(), std::nullopt}};
        // Fields seen before any Name belong to no record and are dropped, even after a separator.
        QTest::newRow("mount point without a name")
            << u"Kind : Local\nMount Point : /Volumes/X\n====\nName : B\n"_s
            << QList<Destination>{{u"B"_s, QString(), std::nullopt}};
        // Only the first colon splits key from value, so both values keep their inner colons.
        QTest::newRow("only the first colon splits")
            << u"Name : Backups: 2024\nMount Point : /Volumes/a:b\n"_s
            << QList<Destination>{{u"Backups: 2024"_s, QString(), u"/Volumes/a:b"_s}};
        // The first colon yields the key "tmutil", which is no known field. The line is ignored
        // even when a known key follows it.
        QTest::newRow("tool message is no field")
            << u"tmutil: No destinations configured.\n"_s << QList<Destination>{};
        QTest::newRow("tool message inside a record")
            << u"Name : A\ntmutil: Name: B\n"_s
            << QList<Destination>{{u"A"_s, QString(), std::nullopt}};
        // A line whose key or value is empty after trimming is skipped. "Name :" therefore opens
        // no record, and "Kind :   " leaves C's kind empty.
        QTest::newRow("empty key or value skipped")
            << u"Name :\n: B\nName : C\nKind :   \n"_s
            << QList<Destination>{{u"C"_s, QString(), std::nullopt}};
        // A repeated key within one record overwrites the earlier value.
        QTest::newRow("a key seen again replaces")
            << u"Name : A\nKind : Local\nKind : Network\n"_s
            << QList<Destination>{{u"A"_s, u"Network"_s, std::nullopt}};
        QTest::newRow("keys are case-sensitive")
            << u"name : a\nNAME : b\nName : C\n"_s
            << QList<Destination>{{u"C"_s, QString(), std::nullopt}};
        // "> ====" neither begins with "=" nor holds a colon, so it neither separates records nor
        // sets a field.
        QTest::newRow("separator must begin the line")
            << u"Name : A\n> ====\nKind : Local\n"_s
            << QList<Destination>{{u"A"_s, u"Local"_s, std::nullopt}};
        // Records use the same line breaks as TMParse::lines, including CR LF, U+2028 and U+2029.
        QTest::newRow("CR LF and U+2028 line breaks")
            << u"Name : A\r\nKind : Local\u2028====\u2029Name : B\r"_s
            << QList<Destination>{{u"A"_s, u"Local"_s, std::nullopt},
                                  {u"B"_s, QString(), std::nullopt}};
        QTest::newRow("empty output") << QString() << QList<Destination>{};
    }

    void destinations()
    {
        QFETCH(QString, output);
        QFETCH(QList<Destination>, expected);
        QCOMPARE(TMParse::destinations(output), expected);
    }

    void isNetwork_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");

        // The kind is matched as a case-insensitive substring of "Network".
        QTest::newRow("Network") << u"Network"_s << true;
        QTest::newRow("upper case, inside") << u"A NETWORK share"_s << true;
        QTest::newRow("Local") << u"Local"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isNetwork()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        QCOMPARE((Destination{u"D"_s, kind, std::nullopt}.isNetwork()), expected);
    }

    // Lines beginning with "/" whose last path component holds a valid stamp become backups,
    // sorted newest first, with equal dates kept in input order. Duplicates, .inProgress and
    // .interrupted entries, and paths holding NUL or a ".." component are dropped. Failure wording
    // decides only when no backup is found: no-disk phrases first, then not-permitted, then the
    // status.
    void listBackups_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<BackupListing>("expected");

        const QString base = u"/Volumes/B/Backups.backupdb/Mac/"_s;
        const Backup may{base + u"2024-05-01-101500"_s, utc(2024, 5, 1, 10, 15)};
        const Backup june{base + u"2024-06-01-101500"_s, utc(2024, 6, 1, 10, 15)};

        QTest::newRow("newest first")
            << may.root + u'\n' + june.root + u'\n' << 0 << BackupListing::found({june, may});
        QTest::newRow("in progress and interrupted are no backups")
            << base + u"2024-06-01-101500.inProgress\n"_s + may.root + u'\n' + base +
                   u"2024-06-02-101500.interrupted\n"_s
            << 0 << BackupListing::found({may});
        // Duplicates are compared after trimming, so the third copy with leading spaces is still
        // the same path.
        QTest::newRow("the same path once") << may.root + u'\n' + may.root + u"\n  "_s + may.root
                                            << 0 << BackupListing::found({may});
        // Surrounding spaces and the trailing slash are removed, so the stored root equals
        // may.root.
        QTest::newRow("trailing slash, surrounding spaces")
            << u"  "_s + may.root + u"/ \n"_s << 0 << BackupListing::found({may});
        QTest::newRow("stamp anywhere in the last component")
            << base + u"Mac 2024-05-01-101500 copy\n"_s << 0
            << BackupListing::found({{base + u"Mac 2024-05-01-101500 copy"_s, may.date}});
        // Only the last component is searched, so a stamp in a parent folder such as
        // ".../2024-05-01-101500/Latest" gives no backup.
        QTest::newRow("stamp only in a parent folder")
            << may.root + u"/Latest\n"_s << 0 << BackupListing::found({});
        QTest::newRow("lines not beginning with a slash")
            << u"Backup: "_s + may.root + u'\n' << 0 << BackupListing::found({});
        // The sort is stable: two paths with equal dates keep the order in which they were listed.
        QTest::newRow("equal dates keep their order")
            << u"/b/2024-05-01-101500\n/a/2024-05-01-101500\n"_s << 0
            << BackupListing::found(
                   {{u"/b/2024-05-01-101500"_s, may.date}, {u"/a/2024-05-01-101500"_s, may.date}});
        QTest::newRow("CR and U+2028 line breaks")
            << may.root + u'\r' + june.root + u"\u2028"_s << 0 << BackupListing::found({june, may});
        // The system would read a NUL line as a shorter path, and ".." leads out of the disk.
        QTest::newRow("a line holding a NUL")
            << base + u"x\0/2024-06-01-101500\n"_s + may.root << 0 << BackupListing::found({may});
        // A ".." anywhere in the path rejects the whole line, whether it sits in the middle, at
        // the end or before the stamp.
        QTest::newRow("a path with a .. component")
            << base + u"../../../evil/2024-06-01-101500\n"_s + may.root + u"\n/a/..\n/b/../"_s +
                   u"2024-06-01-101500"_s
            << 0 << BackupListing::found({may});
        // Only a component that is exactly ".." is refused; "..x" is an ordinary name.
        QTest::newRow("dots inside names are no .. component")
            << base + u"..x/2024-06-01-101500\n"_s << 0
            << BackupListing::found({{base + u"..x/2024-06-01-101500"_s, june.date}});

        // Any backup found wins over failure wording and over a nonzero status.
        QTest::newRow("a backup outranks failure words and status")
            << u"tmutil: Operation not permitted\n"_s + may.root << 1
            << BackupListing::found({may});
        // Phrases are matched without regard to case.
        QTest::newRow("no machine directory, any case")
            << u"tmutil: NO Machine Directory found\n"_s << 1 << BackupListing::noDisk();
        QTest::newRow("no backups found")
            << u"No backups found for host.\n"_s << 0 << BackupListing::noDisk();
        QTest::newRow("no destinations")
            << u"tmutil: No destinations configured.\n"_s << 1 << BackupListing::noDisk();
        QTest::newRow("operation not permitted")
            << u"listbackups: OPERATION NOT PERMITTED\n"_s << 80 << BackupListing::notPermitted();
        QTest::newRow("full disk access")
            << u"Grant Full Disk Access to the app.\n"_s << 1 << BackupListing::notPermitted();
        // "Code=1" in an error line means not permitted. "Code=10" must not match it, so the
        // number has to end there.
        QTest::newRow("code 1") << u"Error Domain=NSPOSIXErrorDomain Code=1 \"x\"\n"_s << 1
                                << BackupListing::notPermitted();
        QTest::newRow("code 10 is not code 1")
            << u"Error Domain=X Code=10\n"_s << 1
            << BackupListing::failed(u"Error Domain=X Code=10"_s);
        // With both phrases present, the no-disk check runs first and wins.
        QTest::newRow("no disk is tested before not permitted")
            << u"Operation not permitted\nNo machine directory\n"_s << 1 << BackupListing::noDisk();
        QTest::newRow("words outrank a zero status")
            << u"No backups found\n"_s << 0 << BackupListing::noDisk();
        // The failure message is the first line left after trimming and dropping blank lines. Here
        // U+2028 ends that line.
        QTest::newRow("other message, status 70")
            << u" \n tmutil: Something odd happened.\u2028\n\n"_s << 70
            << BackupListing::failed(u"tmutil: Something odd happened."_s);
        // With nothing to quote, the message falls back to naming the status number.
        QTest::newRow("empty output, status 70")
            << QString() << 70 << BackupListing::failed(u"tmutil listbackups failed (status 70)"_s);
        QTest::newRow("blank output, status -1")
            << u" \r\n\t"_s << -1
            << BackupListing::failed(u"tmutil listbackups failed (status -1)"_s);
        // A zero status without recognized wording is an empty found listing, not a failure.
        QTest::newRow("empty output, status 0") << QString() << 0 << BackupListing::found({});
        QTest::newRow("other message, status 0")
            << u"Nothing to list.\n"_s << 0 << BackupListing::found({});
    }

    void listBackups()
    {
        QFETCH(QString, output);
        QFETCH(int, status);
        QFETCH(BackupListing, expected);
        QCOMPARE(TMParse::listBackups(output, status, m_utc), expected);
    }

    // The first line beginning with "/" that passes the NUL and ".." checks is returned, trimmed
    // and without its trailing slash.
    void machineDirectory_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("expected"); // empty for none

        QTest::newRow("a path") << u"/Volumes/B/Backups.backupdb/Mac\n"_s
                                << u"/Volumes/B/Backups.backupdb/Mac"_s;
        QTest::newRow("the first path, trimmed, without trailing slash")
            << u"tmutil: note\n  /Volumes/B/Mac/ \n/second\n"_s << u"/Volumes/B/Mac"_s;
        QTest::newRow("a message only") << u"tmutil: No machine directory found.\n"_s << QString();
        QTest::newRow("unusable paths are passed over")
            << u"/Volumes/B/\0/Mac\n/Volumes/B/../../etc\n/Volumes/B/Mac\n"_s
            << u"/Volumes/B/Mac"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void machineDirectory()
    {
        QFETCH(QString, output);
        QFETCH(QString, expected);
        QCOMPARE(TMParse::machineDirectory(output).value_or(QString()), expected);
    }

    // Lists a real folder. Every entry whose name holds a stamp is kept, including files, hidden
    // names and ".interrupted"; only the ".inProgress" folder and the stampless "Latest" are left
    // out. Results are newest first, with roots built from the given folder.
    void backupsInMachineDirectory()
    {
        TestSupport::TempTree tree;
        tree.folder(u"2024-05-01-101500"_s);
        tree.folder(u"2024-06-01-101500"_s);
        tree.folder(u"2024-07-01-101500.inProgress"_s);
        tree.folder(u"2024-04-01-101500.interrupted"_s);
        tree.folder(u".2024-03-01-101500"_s);
        tree.file(u"2024-02-01-101500.txt"_s);
        tree.folder(u"Latest"_s);
        // A name that is not UTF-8 still leads to its own folder.
        const QString odd = tree.folder(NativePath::decode("2024-08-01-101500 caf\xe9"));
        const QString root = tree.path();
        const QList<Backup> expected{
            {odd, utc(2024, 8, 1, 10, 15)},
            {root + u"/2024-06-01-101500"_s, utc(2024, 6, 1, 10, 15)},
            {root + u"/2024-05-01-101500"_s, utc(2024, 5, 1, 10, 15)},
            {root + u"/2024-04-01-101500.interrupted"_s, utc(2024, 4, 1, 10, 15)},
            {root + u"/.2024-03-01-101500"_s, utc(2024, 3, 1, 10, 15)},
            {root + u"/2024-02-01-101500.txt"_s, utc(2024, 2, 1, 10, 15)},
        };
        QCOMPARE(TMParse::backupsInMachineDirectory(root, m_utc), expected);
        // A trailing slash on the folder must not double the separator in the roots.
        QCOMPARE(TMParse::backupsInMachineDirectory(root + u'/', m_utc), expected);
        struct stat info;
        // stat on the encoded root shows that the returned path leads back to the on-disk name
        // whose bytes are not UTF-8.
        QCOMPARE(::stat(NativePath::encode(expected.first().root).constData(), &info), 0);
        // A missing folder gives an empty list rather than an error.
        QCOMPARE(TMParse::backupsInMachineDirectory(tree.path(u"missing"_s), m_utc),
                 QList<Backup>{});
    }

    // Only lines beginning with the snapshot prefix in the may and june names, and holding a valid
    // stamp, count. Like backups, they are deduplicated, names with NUL are dropped, and the
    // result is sorted newest first and stable.
    void localSnapshots_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<LocalSnapshot>>("expected");

        const QString may = u"com.apple.TimeMachine.2024-05-01-101500.local"_s;
        const QString june = u"com.apple.TimeMachine.2024-06-01-101500.local"_s;
        QTest::newRow("newest first, header ignored")
            << u"Snapshots for disk /:\n"_s + may + u'\n' + june + u'\n'
            << QList<LocalSnapshot>{{june, utc(2024, 6, 1, 10, 15)},
                                    {may, utc(2024, 5, 1, 10, 15)}};
        QTest::newRow("the same line once") << may + u'\n' + may + u"\r\n  "_s + may
                                            << QList<LocalSnapshot>{{may, utc(2024, 5, 1, 10, 15)}};
        QTest::newRow("no valid stamp")
            << u"com.apple.TimeMachine.local\ncom.apple.TimeMachine.2024-13-01-101500.local\n"_s
            << QList<LocalSnapshot>{};
        // The first line has a different prefix. The second, even after trimming, starts with "x",
        // not with the prefix.
        QTest::newRow("other snapshots ignored") << u"com.apple.os.update-2024-05-01-101500\n"
                                                    "x com.apple.TimeMachine.2024-05-01-101500\n"_s
                                                 << QList<LocalSnapshot>{};
        QTest::newRow("a name holding a NUL")
            << u"com.apple.TimeMachine.2024-06-01-101500.local\0x\n"_s + may
            << QList<LocalSnapshot>{{may, utc(2024, 5, 1, 10, 15)}};
        QTest::newRow("equal dates keep their order")
            << u"com.apple.TimeMachine.2024-05-01-101500.b\n"
               "com.apple.TimeMachine.2024-05-01-101500.a"_s
            << QList<LocalSnapshot>{
                   {u"com.apple.TimeMachine.2024-05-01-101500.b"_s, utc(2024, 5, 1, 10, 15)},
                   {u"com.apple.TimeMachine.2024-05-01-101500.a"_s, utc(2024, 5, 1, 10, 15)}};
    }

    void localSnapshots()
    {
        QFETCH(QString, output);
        QFETCH(QList<LocalSnapshot>, expected);
        QCOMPARE(TMParse::localSnapshots(output, m_utc), expected);
    }

    // The 20,000 dates are interleaved so the input is unsorted: i = 0 gives 2020-01-01 00:00, i =
    // 1 gives 2020-12-31 00:01 (365 days on, in a leap year), and i = 2 gives 2020-01-01 00:02.
    // The expected order is the same dates sorted in descending order.
    void manyBackupsSortNewestFirst()
    {
        QString output;
        QList<QDateTime> dates;
        QDateTime when = utc(2020, 1, 1, 0, 0);
        for (int i = 0; i < 20'000; ++i) {
            // Out of order on purpose: every other backup is listed a year later.
            const QDateTime date = when.addSecs(i % 2 ? 3600LL * 24 * 365 : 0).addSecs(60LL * i);
            output += u"/B/"_s + date.toString(u"yyyy-MM-dd-HHmmss"_s) + u'\n';
            dates.append(date);
        }
        std::sort(dates.begin(), dates.end(), std::greater<>());
        const BackupListing listing = TMParse::listBackups(output, 0, m_utc);
        QCOMPARE(listing.backups.size(), dates.size());
        for (qsizetype i = 0; i < dates.size(); ++i)
            QCOMPARE(listing.backups[i].date, dates[i]);
    }

    // Large or hostile inputs for every parser. They include 2 MB of random bytes from a fixed
    // seed so runs repeat, hundreds of thousands of unusual breaks, multi-million-character lines,
    // and near-stamps.
    void badInputParses_data()
    {
        QTest::addColumn<QString>("output");

        QByteArray noise(2'000'000, Qt::Uninitialized);
        QRandomGenerator random(2024);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        // fromUtf8 turns the invalid sequences in the noise into replacement characters, so the
        // parsers see arbitrary text.
        QTest::newRow("random bytes") << QString::fromUtf8(noise);
        QTest::newRow("CR-only breaks")
            << u"/B/2024-05-01-101500\r"_s.repeated(200'000) + u"Name: x\r"_s.repeated(200'000);
        QTest::newRow("U+2028 breaks")
            << u"com.apple.TimeMachine.2024-05-01-101500\u2028"_s.repeated(200'000);
        QTest::newRow("one long line of slashes") << QString(4'000'000, u'/');
        QTest::newRow("one long line of colons") << u"Name:"_s + QString(4'000'000, u':');
        // Each near-stamp has only five time digits before its dash, so a stamp match starts at
        // almost every position and fails at the end.
        const QString nearStamps = u"2024-05-01-10150-"_s.repeated(200'000);
        QTest::newRow("long names of near-stamps")
            << u"/"_s + nearStamps + u"\ncom.apple.TimeMachine."_s + nearStamps;
        QTest::newRow("breaks only") << u"\r\n\u2029\v"_s.repeated(1'000'000);
    }

    void badInputParses()
    {
        QFETCH(QString, output);
        // Nothing here may crash or take more than linear time.
        const QList<Destination> destinations = TMParse::destinations(output);
        const BackupListing listing = TMParse::listBackups(output, 1, m_utc);
        const std::optional<QString> machine = TMParse::machineDirectory(output);
        const QList<LocalSnapshot> snapshots = TMParse::localSnapshots(output, m_utc);
        // Only loose bounds are checked: no parser can return more entries than the input has
        // characters.
        QVERIFY(destinations.size() <= output.size());
        QVERIFY(listing.backups.size() <= output.size());
        // Any machine directory returned must still begin with a slash.
        QVERIFY(!machine || machine->startsWith(u'/'));
        QVERIFY(snapshots.size() <= output.size());
    }
};

QTEST_GUILESS_MAIN(TestTMParse)
#include "tst_tmparse.moc"
