/*
 * Tests the rules that decide whether a saved version still matches the item it came from:
 * `Compare::change` for single files and folders, `Compare::sameStat` for stats alone,
 * `Compare::listing` and `Compare::folderDiff` for the top level of a folder, and
 * `Compare::sameContents` for bytes. Each test builds real files in a `TempTree`, pins their dates
 * with `setModified` or `setModifiedNanos`, and passes stats either built by hand or read back
 * through `Locator::stat`. Permission tests remove access bits first and make their calls only
 * after a `TestSupport::Unprivileged` exists. FIFO tests run their calls through `withoutHanging`,
 * so that a read which would block fails the test instead of stalling it.
 */
#include "Compare.h"
#include "NativePath.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::setModified;
using TestSupport::TempTree;

namespace {

// A whole number of seconds in UTC, so `setModifiedNanos` can add sub-second parts to its seconds
// without carrying.
const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Builds a file stat with item count 0 and no truncation; `nanos` is the extra precision the rows
// use, e.g. 900'000 on `base` is read as 0.0009 s.
ItemStat fileStat(qint64 size, std::optional<QDateTime> modified, qint32 nanos = 0)
{
    return ItemStat{false, size, modified, 0, false, nanos};
}

/// Sets a modification time to the nanosecond: `nanos` after `base`.
void setModifiedNanos(const QString &path, qint64 nanos)
{
    // Whole seconds go into the seconds field and the rest into the nanoseconds field:
    // 1'000'100'000 gives base + 1 s and 100'000 ns.
    const qint64 seconds = base.toSecsSinceEpoch() + nanos / 1'000'000'000;
    const timespec time{seconds, long(nanos % 1'000'000'000)};
    // `utimensat` takes the access time first and the modification time second; both are set to
    // the same value here.
    const timespec times[2] = {time, time};
    QCOMPARE(::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0), 0);
}

/// Runs `work`, which may wait on a FIFO; fails when it is still waiting after a while, after
/// opening `fifos` for writing so that it can end.
template<typename Work> auto withoutHanging(Work work, const QStringList &fifos)
{
    // A separate thread is needed because the future from `std::async` blocks in its destructor
    // until the work ends, so the test must be able to end it rather than just stop waiting.
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opening the write end lets a reader blocked in its own `open` return; with `O_NONBLOCK`
        // the open fails while no reader is waiting, so it is retried every 50 ms until the work
        // has finished.
        while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            for (const QString &fifo : fifos)
                ::close(::open(NativePath::encode(fifo).constData(), O_WRONLY | O_NONBLOCK));
        }
        qWarning("still waiting on a FIFO after 20 seconds");
        // An empty optional marks the hang; callers check it with `QVERIFY` before using the
        // value.
        return std::optional<decltype(running.get())>();
    }
    return std::optional(running.get());
}

// Builds a folder stat; `truncated` is passed through so rows can check that `Compare` compares
// counts at the limit as they stand.
ItemStat folderStat(qint64 size, qint64 count, std::optional<QDateTime> modified = base,
                    bool truncated = false)
{
    return ItemStat{true, size, modified, count, truncated};
}

// Keeps the list's order, so comparing the result also checks how `folderDiff` sorted its entries.
QStringList names(const QList<FolderEntry> &entries)
{
    QStringList result;
    for (const FolderEntry &entry : entries)
        result.append(entry.name);
    return result;
}

// Mode 0 removes every permission bit; the tests that use it read the item only after creating
// `TestSupport::Unprivileged`.
void makeUnreadable(const QString &path)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
}

} // namespace

// Readable failure messages.
char *toString(Change change)
{
    return qstrdup(rawValue(change).toUtf8().constData());
}

// Prints every field, with "none" for a missing date, so a failing comparison shows which part
// differs.
char *toString(const FolderEntry &entry)
{
    return qstrdup(QStringLiteral("%1 dir=%2 size=%3 modified=%4")
                       .arg(entry.name)
                       .arg(entry.isDirectory)
                       .arg(entry.size)
                       .arg(entry.modified ? entry.modified->toString(Qt::ISODateWithMs) : "none")
                       .toUtf8()
                       .constData());
}

// Each `_data` slot fills the rows for the slot of the same name, and every row runs against fresh
// files in its own `TempTree`.
class TestCompare : public QObject
{
    Q_OBJECT

private slots:
    void changeOfFiles_data();
    void changeOfFiles();
    void changeOfFolders_data();
    void changeOfFolders();
    void sameStat_data();
    void sameStat();

    void listingDescribesVisibleEntries();
    void listingOfWhatCannotBeListedIsEmpty();
    void entryThatCannotBeMeasuredIsStillListed();

    void folderDiffSortsEntriesIntoLists();
    void folderDiffUsesNaturalNameOrder();
    void folderDiffEntryRules_data();
    void folderDiffEntryRules();
    void unreadableFolderComparesAsEmpty();
    void isEmptyIgnoresUnchangedCount();

    void datesAtFullPrecision();
    void namesKeepTheirBytes();
    void fifosAreNeverRead();

    void sameContents_data();
    void sameContents();
    void sameContentsOfUnreadableFile();
};

// The stats are given as the scanner would hand them in; the files on disk only matter when the
// rule has to read them, so a file size in a stat can stand for a huge file.
void TestCompare::changeOfFiles_data()
{
    QTest::addColumn<ItemStat>("versionStat");
    QTest::addColumn<std::optional<ItemStat>>("currentStat");
    QTest::addColumn<QByteArray>("versionBytes");
    QTest::addColumn<QByteArray>("currentBytes");
    QTest::addColumn<Change>("expected");

    // Offsets in milliseconds after `base`, wrapped in an optional to match the stat's date field.
    const auto later = [](qint64 ms) { return std::optional(base.addMSecs(ms)); };
    QTest::newRow("current gone") << fileStat(3, base) << std::optional<ItemStat>()
                                  << QByteArray("abc") << QByteArray() << Change::originalGone;
    QTest::newRow("current gone, version a folder")
        << folderStat(0, 0) << std::optional<ItemStat>() << QByteArray() << QByteArray()
        << Change::originalGone;
    QTest::newRow("folder then, file now")
        << folderStat(3, 1) << std::optional(fileStat(3, base)) << QByteArray("abc")
        << QByteArray("abc") << Change::changed;
    QTest::newRow("file then, folder now")
        << fileStat(3, base) << std::optional(folderStat(3, 1)) << QByteArray("abc")
        << QByteArray("abc") << Change::changed;
    QTest::newRow("sizes differ, same date")
        << fileStat(3, base) << std::optional(fileStat(4, base)) << QByteArray("abc")
        << QByteArray("abc") << Change::changed;
    // Dates under a second apart count as unchanged even though the bytes differ, so the date
    // check comes before any reading.
    QTest::newRow("0.9 s apart, bytes differ")
        << fileStat(3, base) << std::optional(fileStat(3, later(900))) << QByteArray("abc")
        << QByteArray("xyz") << Change::unchanged;
    // The one-second window holds in both directions, whichever copy is older.
    QTest::newRow("0.999 s apart the other way, bytes differ")
        << fileStat(3, later(999)) << std::optional(fileStat(3, base)) << QByteArray("abc")
        << QByteArray("xyz") << Change::unchanged;
    // Exactly 1000 ms is already outside the window, so the bound is strict.
    QTest::newRow("1.0 s apart, bytes differ")
        << fileStat(3, base) << std::optional(fileStat(3, later(1000))) << QByteArray("abc")
        << QByteArray("xyz") << Change::changed;
    // Full precision: 0.0009 s and 1.0001 s are 0.9992 s apart, though their milliseconds
    // are a whole second apart.
    QTest::newRow("0.9992 s apart across a millisecond, bytes differ")
        << fileStat(3, base, 900'000) << std::optional(fileStat(3, later(1000), 100'000))
        << QByteArray("abc") << QByteArray("xyz") << Change::unchanged;
    QTest::newRow("1.0002 s apart within equal milliseconds, bytes differ")
        << fileStat(3, base, 100'000) << std::optional(fileStat(3, later(1000), 300'000))
        << QByteArray("abc") << QByteArray("xyz") << Change::changed;
    // Dates a second apart send the check to the bytes, and equal bytes make it unchanged.
    QTest::newRow("1.0 s apart, bytes equal")
        << fileStat(3, base) << std::optional(fileStat(3, later(1000))) << QByteArray("abc")
        << QByteArray("abc") << Change::unchanged;
    // Two empty files are unchanged whatever their dates, since there are no bytes that could
    // differ.
    QTest::newRow("empty files, dates differ")
        << fileStat(0, base) << std::optional(fileStat(0, later(86'400'000))) << QByteArray()
        << QByteArray() << Change::unchanged;
    // A missing date on either side cannot match, so the bytes decide: equal here, differing in
    // the next row.
    QTest::newRow("no date then, bytes equal")
        << fileStat(3, std::nullopt) << std::optional(fileStat(3, base)) << QByteArray("abc")
        << QByteArray("abc") << Change::unchanged;
    QTest::newRow("no date now, bytes differ")
        << fileStat(3, base) << std::optional(fileStat(3, std::nullopt)) << QByteArray("abc")
        << QByteArray("abd") << Change::changed;
    QTest::newRow("no dates, bytes equal")
        << fileStat(3, std::nullopt) << std::optional(fileStat(3, std::nullopt))
        << QByteArray("abc") << QByteArray("abc") << Change::unchanged;
    // Equal bytes on disk: only reading them can make these unchanged.
    QTest::newRow("at the size limit: read")
        << fileStat(Compare::contentCompareLimit, base)
        << std::optional(fileStat(Compare::contentCompareLimit, later(5000))) << QByteArray("same")
        << QByteArray("same") << Change::unchanged;
    // The stated size is one byte over `contentCompareLimit`, so the files are reported changed
    // without being read, although the bytes on disk are equal.
    QTest::newRow("above the size limit: changed unread")
        << fileStat(Compare::contentCompareLimit + 1, base)
        << std::optional(fileStat(Compare::contentCompareLimit + 1, later(5000)))
        << QByteArray("same") << QByteArray("same") << Change::changed;
    // The date window is tried before the size limit: 10 ms apart is unchanged even though reading
    // is not allowed and the bytes differ.
    QTest::newRow("above the size limit but within a second: unchanged")
        << fileStat(Compare::contentCompareLimit + 1, base)
        << std::optional(fileStat(Compare::contentCompareLimit + 1, later(10))) << QByteArray("abc")
        << QByteArray("xyz") << Change::unchanged;
}

void TestCompare::changeOfFiles()
{
    QFETCH(ItemStat, versionStat);
    QFETCH(std::optional<ItemStat>, currentStat);
    QFETCH(QByteArray, versionBytes);
    QFETCH(QByteArray, currentBytes);
    QFETCH(Change, expected);

    TempTree tree;
    const QString version = tree.file("backup/notes.txt", versionBytes);
    // With no current stat, the current path is left uncreated so that `change` sees a missing
    // item.
    const QString current =
        currentStat ? tree.file("home/notes.txt", currentBytes) : tree.path("home/notes.txt");
    QCOMPARE(Compare::change(version, versionStat, current, currentStat), expected);
}

void TestCompare::changeOfFolders_data()
{
    QTest::addColumn<QStringList>("versionFiles");
    QTest::addColumn<QStringList>("currentFiles");
    QTest::addColumn<ItemStat>("versionStat");
    QTest::addColumn<ItemStat>("currentStat");
    QTest::addColumn<Change>("expected");

    // Each spec is "relative path=contents", split on the first '=' by `build`.
    const QStringList same = {"a.txt=one", "sub/deep.txt=old"};
    QTest::newRow("same top level")
        << same << same << folderStat(7, 2) << folderStat(7, 2) << Change::unchanged;
    // Only the top level counts: the subfolder keeps its date, so the deep edit is unseen.
    QTest::newRow("change deep inside a subfolder")
        << same << QStringList{"a.txt=one", "sub/deep.txt=new"} << folderStat(7, 2)
        << folderStat(7, 2) << Change::unchanged;
    QTest::newRow("entry renamed") << same << QStringList{"b.txt=one", "sub/deep.txt=old"}
                                   << folderStat(7, 2) << folderStat(7, 2) << Change::changed;
    // Item counts from the stats alone make the folders differ, although their contents are the
    // same.
    QTest::newRow("item counts differ")
        << same << same << folderStat(7, 2) << folderStat(7, 3) << Change::changed;
    QTest::newRow("sizes differ") << same << same << folderStat(7, 2) << folderStat(8, 2)
                                  << Change::changed;
    // Both stats carry the limit count and the truncated flag, and equal values still count as
    // unchanged.
    QTest::newRow("counts at the limit are compared as they stand")
        << same << same << folderStat(7, 50'000, base, true) << folderStat(7, 50'000, base, true)
        << Change::unchanged;
    // The folders' own dates differ by three days, yet only their contents and their stats' size
    // and count are compared.
    QTest::newRow("dates of the folders themselves do not matter")
        << same << same << folderStat(7, 2, base) << folderStat(7, 2, base.addDays(3))
        << Change::unchanged;
}

void TestCompare::changeOfFolders()
{
    QFETCH(QStringList, versionFiles);
    QFETCH(QStringList, currentFiles);
    QFETCH(ItemStat, versionStat);
    QFETCH(ItemStat, currentStat);
    QFETCH(Change, expected);

    TempTree tree;
    const auto build = [&](const QString &root, const QStringList &files) {
        for (const QString &spec : files) {
            const QStringList parts = spec.split('=');
            // Every file gets `base` as its date, so the top-level entries match by date on both
            // sides.
            tree.file(root + '/' + parts[0], parts[1].toUtf8(), base);
        }
        // Folder dates last: writing inside a folder moves its date.
        setModified(tree.path(root + "/sub"), base);
        // The root's own date is left as written; the last row shows that folder dates do not
        // matter.
        return tree.path(root);
    };
    const QString version = build("backup", versionFiles);
    const QString current = build("home", currentFiles);
    QCOMPARE(Compare::change(version, versionStat, current, currentStat), expected);
}

void TestCompare::sameStat_data()
{
    QTest::addColumn<ItemStat>("a");
    QTest::addColumn<ItemStat>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("equal") << folderStat(10, 3) << folderStat(10, 3) << true;
    QTest::newRow("0.999 s apart") << fileStat(5, base) << fileStat(5, base.addMSecs(999)) << true;
    QTest::newRow("1 s apart") << fileStat(5, base) << fileStat(5, base.addMSecs(1000)) << false;
    QTest::newRow("0.9992 s apart across a millisecond")
        << fileStat(5, base, 900'000) << fileStat(5, base.addMSecs(1000), 100'000) << true;
    // Two missing dates are not equal: without a date nothing shows the items are the same.
    QTest::newRow("no dates") << fileStat(5, std::nullopt) << fileStat(5, std::nullopt) << false;
    QTest::newRow("kinds differ") << fileStat(0, base) << folderStat(0, 0) << false;
    QTest::newRow("sizes differ") << fileStat(5, base) << fileStat(6, base) << false;
    QTest::newRow("counts differ") << folderStat(5, 1) << folderStat(5, 2) << false;
    // Counts and sizes match while only the truncated flag differs, and the stats still count as
    // the same.
    QTest::newRow("truncated flag ignored")
        << folderStat(5, 9, base, true) << folderStat(5, 9) << true;
}

void TestCompare::sameStat()
{
    QFETCH(ItemStat, a);
    QFETCH(ItemStat, b);
    QFETCH(bool, expected);
    QCOMPARE(Compare::sameStat(a, b), expected);
    // Both argument orders are checked so the rule must be symmetric.
    QCOMPARE(Compare::sameStat(b, a), expected);
}

void TestCompare::listingDescribesVisibleEntries()
{
    TempTree tree;
    tree.file("f/report.txt", "12345", base);
    tree.folder("f/Photos");
    setModified(tree.path("f/Photos"), base.addSecs(60));
    tree.file("f/.hidden", "x");
    tree.folder("f/.git");
    tree.file("f/target-folder/inside.txt", "x");
    tree.symlink("f/link-to-folder", tree.path("f/target-folder"));

    // Names starting with a dot are left out, while the symlink and its target folder are both
    // listed.
    const QHash<QString, FolderEntry> entries = Compare::listing(tree.path("f"));
    QCOMPARE(QSet<QString>(entries.keyBegin(), entries.keyEnd()),
             (QSet<QString>{"report.txt", "Photos", "target-folder", "link-to-folder"}));
    QCOMPARE(entries["report.txt"], (FolderEntry{"report.txt", false, 5, base}));
    // A folder is listed with size 0 and its own modification time.
    QCOMPARE(entries["Photos"], (FolderEntry{"Photos", true, 0, base.addSecs(60)}));
    // A link is described as itself, not as the folder it points to.
    QCOMPARE(entries["link-to-folder"].isDirectory, false);
    // A trailing slash names the same folder.
    QCOMPARE(Compare::listing(tree.path("f") + '/'), entries);
}

void TestCompare::listingOfWhatCannotBeListedIsEmpty()
{
    TempTree tree;
    tree.file("locked/secret.txt", "x");
    const QString file = tree.file("plain.txt", "x");
    makeUnreadable(tree.path("locked"));

    // Each call below must yield an empty hash rather than fail: a missing path, a plain file and
    // a folder that cannot be read.
    TestSupport::Unprivileged user;
    QVERIFY(Compare::listing(tree.path("missing")).isEmpty());
    QVERIFY(Compare::listing(file).isEmpty());
    QVERIFY(Compare::listing(tree.path("locked")).isEmpty());
}

void TestCompare::entryThatCannotBeMeasuredIsStillListed()
{
    // A folder that may be read but not searched: names can be listed, entries not measured.
    TempTree tree;
    for (const QString &side : {QString("old"), QString("new")}) {
        tree.file(side + "/data.bin", "1234", base);
        tree.folder(side + "/Sub");
        // Mode 0444 allows reading names but not searching, so entries inside cannot be stat'ed.
        QVERIFY(::chmod(QFile::encodeName(tree.path(side)).constData(), 0444) == 0);
    }

    TestSupport::Unprivileged user;
    const QHash<QString, FolderEntry> entries = Compare::listing(tree.path("old"));
    QCOMPARE(entries.size(), 2);
    // An entry that cannot be measured gets size 0, no date, and is not marked as a folder, as the
    // next line shows for `Sub`.
    QCOMPARE(entries["data.bin"], (FolderEntry{"data.bin", false, 0, std::nullopt}));
    QCOMPARE(entries["Sub"], (FolderEntry{"Sub", false, 0, std::nullopt}));
    // Without dates, such entries are never the same as another.
    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    // Both entries exist on both sides yet land in `changed`, in name order ignoring case.
    QCOMPARE(names(diff.changed), (QStringList{"data.bin", "Sub"}));
    QCOMPARE(diff.unchangedCount, 0);
}

void TestCompare::folderDiffSortsEntriesIntoLists()
{
    TempTree tree;
    tree.file("old/kept.txt", "same", base);
    tree.file("old/gone.txt", "x", base);
    tree.file("old/edited.txt", "v1", base);
    tree.file("old/.DS_Store", "x", base);
    // 400 ms apart keeps `kept.txt` within the one-second window, so it counts as unchanged.
    tree.file("new/kept.txt", "same", base.addMSecs(400));
    tree.file("new/edited.txt", "v2", base.addSecs(3600));
    tree.file("new/fresh.txt", "x", base);
    // `.DS_Store` and `.cache` start with a dot and appear in no list.
    tree.file("new/.cache", "x", base);

    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    QCOMPARE(diff.deleted, (QList<FolderEntry>{{"gone.txt", false, 1, base}}));
    QCOMPARE(diff.added, (QList<FolderEntry>{{"fresh.txt", false, 1, base}}));
    // The changed row shows the earlier copy's size and date.
    QCOMPARE(diff.changed, (QList<FolderEntry>{{"edited.txt", false, 2, base}}));
    // Only `kept.txt` is counted; the count is kept apart from the entry lists.
    QCOMPARE(diff.unchangedCount, 1);
    QVERIFY(!Compare::isEmpty(diff));
}

void TestCompare::folderDiffUsesNaturalNameOrder()
{
    TempTree tree;
    tree.folder("old");
    const QStringList created = {"file10.txt", "banana",  "file2.txt", "Cherry",   "Apple",
                                 "file1.txt",  "apricot", "Banana2",   "cherry10", "cherry9"};
    for (const QString &name : created)
        tree.file("new/" + name, "x");

    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    // Letters compare without case and digit runs by value: "cherry9" before "cherry10",
    // "file2.txt" before "file10.txt", and "banana" before its longer form "Banana2".
    QCOMPARE(names(diff.added),
             (QStringList{"Apple", "apricot", "banana", "Banana2", "Cherry", "cherry9", "cherry10",
                          "file1.txt", "file2.txt", "file10.txt"}));
}

void TestCompare::folderDiffEntryRules_data()
{
    QTest::addColumn<bool>("oldIsFolder");
    QTest::addColumn<qint64>("oldSize");
    QTest::addColumn<qint64>("oldOffsetMs");
    QTest::addColumn<bool>("newIsFolder");
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<qint64>("newOffsetMs");
    QTest::addColumn<bool>("same");

    QTest::newRow("files, same size, 0.9 s apart")
        << false << 4LL << 0LL << false << 4LL << 900LL << true;
    QTest::newRow("files, same size, 1 s apart")
        << false << 4LL << 0LL << false << 4LL << 1000LL << false;
    QTest::newRow("files, sizes differ") << false << 4LL << 0LL << false << 5LL << 0LL << false;
    // Folders follow the same one-second rule on their own dates: 500 ms is the same, 2 s is not.
    QTest::newRow("folders, 0.5 s apart") << true << 0LL << 0LL << true << 0LL << 500LL << true;
    QTest::newRow("folders, 2 s apart") << true << 0LL << 0LL << true << 0LL << 2000LL << false;
    // A change of kind is changed even with equal sizes and dates.
    QTest::newRow("file then, folder now") << false << 0LL << 0LL << true << 0LL << 0LL << false;
    QTest::newRow("folder then, file now") << true << 0LL << 0LL << false << 0LL << 0LL << false;
}

void TestCompare::folderDiffEntryRules()
{
    QFETCH(bool, oldIsFolder);
    QFETCH(qint64, oldSize);
    QFETCH(qint64, oldOffsetMs);
    QFETCH(bool, newIsFolder);
    QFETCH(qint64, newSize);
    QFETCH(qint64, newOffsetMs);
    QFETCH(bool, same);

    TempTree tree;
    const auto make = [&](const QString &path, bool folder, qint64 size, qint64 offset) {
        if (folder)
            tree.folder(path);
        else
            tree.file(path, QByteArray(size, 'x'));
        // Dates are set after the item is created, so writing the file cannot move them.
        QVERIFY(setModified(tree.path(path), base.addMSecs(offset)));
    };
    make("old/item", oldIsFolder, oldSize, oldOffsetMs);
    make("new/item", newIsFolder, newSize, newOffsetMs);

    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    QVERIFY(diff.deleted.isEmpty());
    QVERIFY(diff.added.isEmpty());
    QCOMPARE(diff.unchangedCount, same ? 1 : 0);
    QCOMPARE(diff.changed.size(), same ? 0 : 1);
    if (!same)
        QCOMPARE(diff.changed.first().isDirectory, oldIsFolder);
}

void TestCompare::unreadableFolderComparesAsEmpty()
{
    TempTree tree;
    tree.file("readable/a.txt", "x");
    tree.file("readable/B.txt", "x");
    tree.file("locked/a.txt", "x");
    makeUnreadable(tree.path("locked"));

    TestSupport::Unprivileged user;
    const FolderDiff versionLocked =
        Compare::folderDiff(tree.path("locked"), tree.path("readable"));
    // A version folder that cannot be read counts as empty, so every current entry is added, even
    // `a.txt`, which exists in both.
    QCOMPARE(names(versionLocked.added), (QStringList{"a.txt", "B.txt"}));
    QVERIFY(versionLocked.deleted.isEmpty() && versionLocked.changed.isEmpty());

    const FolderDiff currentLocked =
        Compare::folderDiff(tree.path("readable"), tree.path("locked"));
    QCOMPARE(names(currentLocked.deleted), (QStringList{"a.txt", "B.txt"}));
    QVERIFY(currentLocked.added.isEmpty() && currentLocked.changed.isEmpty());
    // Nothing is counted as unchanged when one side cannot be read.
    QCOMPARE(currentLocked.unchangedCount, 0);
}

void TestCompare::isEmptyIgnoresUnchangedCount()
{
    FolderDiff diff;
    diff.unchangedCount = 5;
    // Only the three entry lists decide emptiness; five unchanged entries still leave the diff
    // empty.
    QVERIFY(Compare::isEmpty(diff));
    QVERIFY(Compare::isEmpty(FolderDiff::empty()));
    QCOMPARE(FolderDiff::empty().unchangedCount, 0);
    diff.deleted.append({"x", false, 1, base});
    QVERIFY(!Compare::isEmpty(diff));
}

void TestCompare::datesAtFullPrecision()
{
    // Measured on disk: 0.0009 s and 1.0001 s after the same second.
    TempTree tree;
    const QString old = tree.file("old/notes.txt", "abc");
    const QString now = tree.file("new/notes.txt", "xyz");
    setModifiedNanos(old, 900'000);
    // The old file is 0.0009 s after `base` and the new one 1.0001 s after it, 0.9992 s apart,
    // while their whole milliseconds are 0 and 1000.
    setModifiedNanos(now, 1'000'100'000);
    const std::optional<ItemStat> oldStat = Locator::stat(old, Locator::statLimit);
    const std::optional<ItemStat> nowStat = Locator::stat(now, Locator::statLimit);
    QVERIFY(oldStat && nowStat);
    // Reading the stat back keeps the sub-millisecond part that was set.
    QCOMPARE(oldStat->modifiedNanos, 900'000);

    // The bytes differ, so only the full-precision dates can make this unchanged; `change`,
    // `sameStat` and `folderDiff` must all agree.
    QCOMPARE(Compare::change(old, *oldStat, now, nowStat), Change::unchanged);
    QVERIFY(Compare::sameStat(*oldStat, *nowStat));
    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    QCOMPARE(diff.unchangedCount, 1);
    QVERIFY(Compare::isEmpty(diff));
}

void TestCompare::namesKeepTheirBytes()
{
    // Names are bytes: two that are not UTF-8 stay two entries, each leading to its own file.
    TempTree tree;
    // The two names differ in one byte that is not valid UTF-8, and they must still decode to two
    // distinct strings.
    const QString e9 = NativePath::decode("Caf\xe9.txt");
    const QString e8 = NativePath::decode("Caf\xe8.txt");
    tree.file("old/" + e9, "one", base);
    tree.file("old/" + e8, "two", base);
    // Only one of the two names exists on the new side, so exactly one is deleted and the other is
    // unchanged.
    tree.file("new/" + e8, "two", base);

    const QHash<QString, FolderEntry> entries = Compare::listing(tree.path("old"));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[e9].size, 3);
    const FolderDiff diff = Compare::folderDiff(tree.path("old"), tree.path("new"));
    QCOMPARE(names(diff.deleted), QStringList{e9});
    QCOMPARE(diff.unchangedCount, 1);
    // The listed name encodes back to the exact bytes on disk, so the path built from it reaches
    // the same file.
    QCOMPARE(NativePath::encode(tree.path("old/" + diff.deleted.first().name)),
             NativePath::encode(tree.path("old")) + "/Caf\xe9.txt");
    // Shown with the replacement character, located by its bytes.
    QCOMPARE(diff.deleted.first().displayName(), QStringLiteral("Caf\uFFFD.txt"));
    // The item is found by its original bytes while its shown name uses the replacement character.
    const std::optional<ItemRef> item = Locator::locate(tree.path("old/" + e9));
    QVERIFY(item);
    QCOMPARE(item->name(), QStringLiteral("Caf\uFFFD.txt"));
    QCOMPARE(Locator::stat(item->url, Locator::statLimit)->size, 3);
}

void TestCompare::fifosAreNeverRead()
{
    // Opening a FIFO for reading waits for a writer; a comparison must never do that.
    TempTree tree;
    const QString a = tree.path("old/pipe");
    const QString b = tree.path("new/pipe");
    tree.folder("old");
    tree.folder("new");
    for (const QString &fifo : {a, b})
        QCOMPARE(::mkfifo(NativePath::encode(fifo).constData(), 0644), 0);
    // The dates are 60 s apart, so a date check alone cannot settle the result.
    setModified(a, base);
    setModified(b, base.addSecs(60));
    // An empty regular file is compared with a FIFO, whose contents must not be read either.
    const QString file = tree.file("file", "");
    const std::optional<ItemStat> statA = Locator::stat(a, Locator::statLimit);
    const std::optional<ItemStat> statB = Locator::stat(b, Locator::statLimit);
    QVERIFY(statA && statB);

    const auto change =
        withoutHanging([&] { return Compare::change(a, *statA, b, statB); }, {a, b});
    QVERIFY(change);
    // The FIFOs come out changed without being opened for reading.
    QCOMPARE(*change, Change::changed);
    const auto same = withoutHanging(
        [&] { return Compare::sameContents(a, a) || Compare::sameContents(file, b); }, {a, b});
    QVERIFY(same);
    QVERIFY(!*same);
}

void TestCompare::sameContents_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("expected");

    // Sizes are built around 1'048'576 bytes, so rows fall inside, at and across that boundary.
    const qsizetype chunk = 1'048'576;
    QByteArray big(chunk * 2 + 12345, 'q');
    // Every 4099th byte gets its own value so the data is not one repeated byte.
    for (qsizetype i = 0; i < big.size(); i += 4099)
        big[i] = char(i % 251);
    QByteArray bigLastByte = big;
    bigLastByte[bigLastByte.size() - 1] = '!';
    QByteArray bigSecondChunk = big;
    // Offset `chunk + 7` places the difference just past the first 1'048'576 bytes.
    bigSecondChunk[chunk + 7] = '!';

    QTest::newRow("equal") << QByteArray("hello") << QByteArray("hello") << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("one byte differs") << QByteArray("hello") << QByteArray("hellp") << false;
    QTest::newRow("one is a prefix") << QByteArray("hello") << QByteArray("hello!") << false;
    QTest::newRow("one empty") << QByteArray() << QByteArray("x") << false;
    QTest::newRow("equal, several chunks") << big << big << true;
    QTest::newRow("differ in the last byte") << big << bigLastByte << false;
    QTest::newRow("differ in the second chunk") << big << bigSecondChunk << false;
    // One row is a 1'048'576-byte prefix of the other, so only the length tells them apart.
    QTest::newRow("exactly one chunk vs one more byte")
        << QByteArray(chunk, 'z') << QByteArray(chunk + 1, 'z') << false;
    QTest::newRow("exactly one chunk each")
        << QByteArray(chunk, 'z') << QByteArray(chunk, 'z') << true;
}

void TestCompare::sameContents()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, expected);

    TempTree tree;
    const QString pathA = tree.file("a", a);
    const QString pathB = tree.file("b", b);
    QCOMPARE(Compare::sameContents(pathA, pathB), expected);
    // Both argument orders are checked, so the result must not depend on which file is read first.
    QCOMPARE(Compare::sameContents(pathB, pathA), expected);
}

void TestCompare::sameContentsOfUnreadableFile()
{
    TempTree tree;
    const QString a = tree.file("a", "same");
    const QString b = tree.file("b", "same");
    const QString locked = tree.file("locked", "same");
    makeUnreadable(locked);

    // Folders open for reading on this platform but yield no bytes: not known to be the same.
    QVERIFY(!Compare::sameContents(tree.folder("d1"), tree.folder("d2")));
    QVERIFY(!Compare::sameContents(a, tree.path("missing")));
    // A missing path never matches, not even itself.
    QVERIFY(!Compare::sameContents(tree.path("missing"), tree.path("missing")));

    TestSupport::Unprivileged user;
    // These run as the unprivileged user, so the locked file cannot be opened there.
    QVERIFY(Compare::sameContents(a, b));
    QVERIFY(!Compare::sameContents(a, locked));
    // A file that cannot be read is not the same even as itself.
    QVERIFY(!Compare::sameContents(locked, locked));
}

// Runs the tests without a GUI application; the `.moc` include is needed because the `Q_OBJECT`
// class is declared in this file.
QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
