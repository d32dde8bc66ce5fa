/*
 * Tests restoring through AppModel on small World fixtures: a current file or folder, backups or
 * snapshots beside it, and a model opened on it. Each test runs restoreCopy, replaceCurrent or
 * restoreEntry, waits until the model is idle, then checks file contents, the undo stack, the
 * toast's text, record and error flag, and how versions are marked against the item.
 * undoLastRestore is checked the same way: it trashes what was restored or puts a trashed original
 * back. Failure and refusal cases check that nothing else changes: no undo, scan or detail signal,
 * and only an error toast.
 */
#include "ModelTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace ModelTestKit;

namespace {

// Names of backups and snapshots; the tests pass them to World and only rely on them being
// distinct.
const QString older = QStringLiteral("2024-04-01-090000");
const QString newer = QStringLiteral("2024-04-02-090000");
const QString newest = QStringLiteral("2024-04-03-090000");

// A failed open gives a fixed marker instead of empty bytes, so a missing file never matches an
// expected empty or short content.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The final path component, as the toasts quote it.
QString name(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

class Restoring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void restoreACopyAndUndo();
    void replaceAndUndo();
    void putBackAGoneItemAndUndo();
    void failedRestoreChangesNothingElse();
    void failedUndoLosesOnlyItsRecord();
    void undoAfterClosing();
    void restorerRoots();
    void targetInsideAMountIsRefused();
    void restoreEntry_data();
    void restoreEntry();
    void missingPreconditionsDoNothing();
    void confirmationActsOnlyOnWhatItShowed_data();
    void confirmationActsOnlyOnWhatItShowed();

private:
    // Built in initTestCase; replaceAndUndo checks that a trashed original lies under its path.
    std::unique_ptr<IsolatedHome> m_home;
};

void Restoring::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
}

void Restoring::restoreACopyAndUndo()
{
    World world;
    const QString current = world.current(QStringLiteral("note.txt"), "now\n");
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    // The spies count only what the restore emits, not the opening's signals.
    QSignalSpy undo(model.get(), &AppModel::undoStackChanged);
    QSignalSpy details(model.get(), &AppModel::detailChanged);
    model->restoreCopy(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));

    QCOMPARE(model->undoStack().size(), 1);
    QCOMPARE(undo.size(), 1);
    const RestoreRecord record = model->undoStack().last();
    QCOMPARE(record.kind, RestoreRecord::Kind::copy);
    // A copy is placed in the original's folder, under its own name.
    QCOMPARE(QFileInfo(record.restored).absolutePath(), QFileInfo(current).absolutePath());
    QCOMPARE(contents(record.restored), QByteArray("then\n"));
    // A copy leaves the original untouched.
    QCOMPARE(contents(current), QByteArray("now\n"));
    QVERIFY(model->toast());
    QCOMPARE(model->toast()->text, QStringLiteral("Restored “\u2068%1\u2069” next to the original.")
                                       .arg(name(record.restored)));
    QCOMPARE(model->toast()->record, record);
    QVERIFY(!model->toast()->isError);
    // Marked again against the unchanged item, and the comparison reloaded.
    QCOMPARE(model->selectedVersion()->change, Change::changed);
    QVERIFY(details.size() >= 1);
    QVERIFY(waitForDetail(*model));

    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(model->undoStack().isEmpty());
    QCOMPARE(model->toast()->text,
             QStringLiteral("Moved “\u2068%1\u2069” to the Trash.").arg(name(record.restored)));
    // After an undo, the toast carries no record to act on.
    QVERIFY(!model->toast()->record);
    QVERIFY(!model->toast()->isError);
    QVERIFY(!QFileInfo::exists(record.restored));
}

void Restoring::replaceAndUndo()
{
    World world;
    const QString current = world.current(QStringLiteral("note.txt"), "now\n");
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));
    QCOMPARE(model->selectedVersion()->change, Change::changed);
    // The first comparison is computed but not yet published when the item changes.
    QThreadPool::globalInstance()->waitForDone();

    model->replaceCurrent(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->undoStack().size(), 1);
    const RestoreRecord record = model->undoStack().last();
    QCOMPARE(record.kind, RestoreRecord::Kind::replace);
    // A replace moves the original to the Trash under the isolated home and records where.
    QVERIFY(record.trashedOriginal);
    QVERIFY(record.trashedOriginal->startsWith(m_home->path()));
    QCOMPARE(contents(*record.trashedOriginal), QByteArray("now\n"));
    QCOMPARE(contents(current), QByteArray("then\n"));
    QCOMPARE(
        model->toast()->text,
        QStringLiteral("Replaced “\u2068note.txt\u2069”. The one it replaced is in the Trash."));
    QCOMPARE(model->toast()->record, record);
    QCOMPARE(model->selectedVersion()->change, Change::unchanged);
    QVERIFY(model->scan()->current);
    // 5 is the length of "then\n", the backup's content now in place.
    QCOMPARE(model->scan()->current->size, 5);
    QVERIFY(waitForDetail(*model));
    // Item and backup are now the same, so the comparison removes no lines.
    QCOMPARE(model->detail()->removed, 0);

    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->toast()->text, QStringLiteral("Put the original “\u2068note.txt\u2069” back."));
    QCOMPARE(contents(current), QByteArray("now\n"));
    QCOMPARE(model->selectedVersion()->change, Change::changed);
    QVERIFY(waitForDetail(*model));
    // With "now\n" back against "then\n", one line differs again.
    QCOMPARE(model->detail()->removed, 1);
}

void Restoring::putBackAGoneItemAndUndo()
{
    World world;
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    // Only a path on the volume; no file is made there, so the original counts as gone.
    const QString current = world.onVolume(QStringLiteral("note.txt"));
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));
    QCOMPARE(model->selectedVersion()->change, Change::originalGone);

    model->replaceCurrent(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    const RestoreRecord record = model->undoStack().last();
    // Nothing was in the way, so no original was trashed.
    QVERIFY(!record.trashedOriginal);
    QCOMPARE(model->toast()->text, QStringLiteral("Put “\u2068note.txt\u2069” back."));
    QCOMPARE(contents(current), QByteArray("then\n"));
    QCOMPARE(model->selectedVersion()->change, Change::unchanged);

    // Undoing a put-back takes the restored item away again: it says where it went.
    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->toast()->text, QStringLiteral("Moved “\u2068note.txt\u2069” to the Trash."));
    QVERIFY(!QFileInfo::exists(current));
    // The put-back file lands in the Trash under the standard data location, with its own name.
    QCOMPARE(contents(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Trash/files/note.txt")),
             QByteArray("then\n"));
    QCOMPARE(model->selectedVersion()->change, Change::originalGone);
    // After the undo the item has no current file again.
    QVERIFY(!model->scan()->current);
}

void Restoring::failedRestoreChangesNothingElse()
{
    World world;
    const QString current = world.current(QStringLiteral("note.txt"), "now\n");
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));

    const Version version = *model->selectedVersion();
    // Removing the backup file makes the replace fail on a missing source.
    QVERIFY(QFile::remove(*version.location));
    QSignalSpy undo(model.get(), &AppModel::undoStackChanged);
    QSignalSpy scans(model.get(), &AppModel::scanChanged);
    QSignalSpy details(model.get(), &AppModel::detailChanged);
    model->replaceCurrent(version);
    QVERIFY(waitUntilIdle(*model));

    QVERIFY(model->toast());
    QCOMPARE(model->toast()->text, RestoreError::sourceMissing(*version.location).description());
    QVERIFY(model->toast()->isError);
    QVERIFY(!model->toast()->record);
    QCOMPARE(undo.size(), 0);
    // A failed restore changes no undo stack, scan or detail; the only change is the error toast.
    QCOMPARE(scans.size(), 0);
    QCOMPARE(details.size(), 0);
    QCOMPARE(contents(current), QByteArray("now\n"));
}

void Restoring::failedUndoLosesOnlyItsRecord()
{
    World world;
    const QString current = world.current(QStringLiteral("note.txt"), "now\n");
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));

    model->restoreCopy(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    model->restoreCopy(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->undoStack().size(), 2);
    const RestoreRecord first = model->undoStack().at(0);
    const RestoreRecord second = model->undoStack().at(1);
    // Two copies of the same version get different names, so neither overwrites the other.
    QVERIFY(first.restored != second.restored);

    // The user deleted the newer copy.
    QVERIFY(QFile::remove(second.restored));
    QSignalSpy undo(model.get(), &AppModel::undoStackChanged);
    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    // The failed undo still changes the stack once: it drops its record.
    QCOMPARE(undo.size(), 1);
    QCOMPARE(model->toast()->text, RestoreError::restoredMissing(second.restored).description());
    QVERIFY(model->toast()->isError);
    // Only the failed record is gone; the earlier one stays and is undone next.
    QCOMPARE(model->undoStack(), QList<RestoreRecord>{first});

    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(model->undoStack().isEmpty());
    QCOMPARE(model->toast()->text,
             QStringLiteral("Moved “\u2068%1\u2069” to the Trash.").arg(name(first.restored)));
    QVERIFY(!QFileInfo::exists(first.restored));
}

void Restoring::undoAfterClosing()
{
    World world;
    const QString current = world.current(QStringLiteral("note.txt"), "now\n");
    world.backup(older, QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    model->openItem(current);
    QVERIFY(waitForScan(*model));
    model->restoreCopy(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    const RestoreRecord record = model->undoStack().last();
    model->closeItem();
    // Closing the item leads to a home refresh, awaited here until its backups are set.
    QTRY_VERIFY(model->home().backups);

    // With no item open, only the fixed volumes path is read-only.
    QCOMPARE(model->makeRestorer().readOnlyRoots(), QStringList{"/Volumes/.timemachine"});
    QSignalSpy scans(model.get(), &AppModel::scanChanged);
    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->toast()->text,
             QStringLiteral("Moved “\u2068%1\u2069” to the Trash.").arg(name(record.restored)));
    QVERIFY(!QFileInfo::exists(record.restored));
    // Undo works without an item: no scan starts and no detail is loaded.
    QCOMPARE(scans.size(), 0);
    QVERIFY(!model->detail());
}

void Restoring::restorerRoots()
{
    World world;
    world.current(QStringLiteral("note.txt"), "now\n");
    const QString backupNewer = world.backup(newer, QStringLiteral("note.txt"), "b\n");
    const QString backupOlder = world.backup(older, QStringLiteral("note.txt"), "a\n");
    const QString mount = world.snapshot(newest, QStringLiteral("note.txt"), "c\n");
    const auto model = world.model();
    model->openItem(world.onVolume(QStringLiteral("note.txt")));
    QVERIFY(waitForScan(*model));
    // Each backup root is listed, then the fixed volumes path; no mount exists yet.
    QCOMPARE(model->makeRestorer().readOnlyRoots(),
             (QStringList{backupNewer, backupOlder, "/Volumes/.timemachine"}));

    model->setSelection(World::snapshotID(newest));
    // Selecting a snapshot mounts it, and the mount joins the read-only roots before the fixed
    // path.
    QTRY_COMPARE(model->mounts().size(), 1);
    QCOMPARE(model->makeRestorer().readOnlyRoots(),
             (QStringList{backupNewer, backupOlder, mount, "/Volumes/.timemachine"}));

    // A source inside a mount is only read.
    QVERIFY(waitForDetail(*model));
    model->restoreCopy(*model->selectedVersion());
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->undoStack().size(), 1);
    // Reading from a read-only root is allowed: the copy holds the snapshot's "c\n".
    QCOMPARE(contents(model->undoStack().last().restored), QByteArray("c\n"));
}

void Restoring::targetInsideAMountIsRefused()
{
    World world;
    world.current(QStringLiteral("photos/kept.jpg"), "kept");
    // The snapshot's mount folder is the current folder itself, so every place the restore
    // could write lies inside a read-only root.
    const QString mount = world.onVolume(QStringLiteral("photos"));
    world.tree.file(QStringLiteral("vol/photos/photos/lost.jpg"), "lost");
    // The snapshot gets an assigned mount folder, the current folder itself, so the restore target
    // lies inside a read-only root.
    world.unmountableSnapshot(newest);
    world.mounter->setFolder(snapshotName(newest), mount);
    const auto model = world.model();
    model->openItem(mount);
    QTRY_COMPARE(model->mounts().size(), 1);
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->selectedVersion()->location, mount + QStringLiteral("/photos"));

    // The restore is refused before writing: an error toast, no undo record, and the folder still
    // holds only kept.jpg.
    model->restoreEntry(QStringLiteral("lost.jpg"), false);
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(model->toast());
    QVERIFY(model->toast()->isError);
    QVERIFY(model->toast()->text.startsWith(
        QStringLiteral("Yestercopy never writes into a backup or snapshot (")));
    QVERIFY(model->undoStack().isEmpty());
    QCOMPARE(QDir(mount).entryList(QDir::Files), QStringList{"kept.jpg"});
}

void Restoring::restoreEntry_data()
{
    QTest::addColumn<bool>("replace");

    // true puts the entry back at its own path; false restores a copy beside it.
    QTest::newRow("put back") << true;
    QTest::newRow("as a copy") << false;
}

void Restoring::restoreEntry()
{
    QFETCH(bool, replace);

    World world;
    world.current(QStringLiteral("photos/kept.jpg"), "kept");
    world.folderBackup(
        older, QStringLiteral("photos"),
        {{QStringLiteral("kept.jpg"), "kept"}, {QStringLiteral("lost.jpg"), "lost"}});
    const QString folder = world.onVolume(QStringLiteral("photos"));
    const auto model = world.model();
    model->openItem(folder);
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));
    // lost.jpg is in the backup but not the current folder, so it is the one deleted entry.
    QCOMPARE(model->detail()->folderDiff->deleted.size(), 1);

    model->restoreEntry(QStringLiteral("lost.jpg"), replace);
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->undoStack().size(), 1);
    const RestoreRecord record = model->undoStack().last();
    QCOMPARE(record.original, folder + QStringLiteral("/lost.jpg"));
    if (replace) {
        QCOMPARE(record.restored, folder + QStringLiteral("/lost.jpg"));
        QCOMPARE(model->toast()->text, QStringLiteral("Put “\u2068lost.jpg\u2069” back."));
    } else {
        // A copy gets a name "lost (…).jpg", so it never takes the original name.
        QVERIFY(name(record.restored).startsWith(QStringLiteral("lost (")));
        QVERIFY(name(record.restored).endsWith(QStringLiteral(").jpg")));
        QCOMPARE(model->toast()->text,
                 QStringLiteral("Restored “\u2068%1\u2069” next to the original.")
                     .arg(name(record.restored)));
    }
    QCOMPARE(contents(record.restored), QByteArray("lost"));
    // The comparison is loaded again against the folder as it is now.
    QVERIFY(waitForDetail(*model));
    // A put-back fills the gap, so the reloaded comparison has no deleted entry; a copy under
    // another name leaves lost.jpg missing.
    QCOMPARE(model->detail()->folderDiff->deleted.size(), replace ? 0 : 1);

    // Either way, Undo moves what was restored to the Trash and says so.
    model->undoLastRestore();
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(!QFileInfo::exists(record.restored));
    QCOMPARE(model->toast()->text,
             QStringLiteral("Moved “\u2068%1\u2069” to the Trash.").arg(name(record.restored)));
}

void Restoring::missingPreconditionsDoNothing()
{
    World world;
    world.current(QStringLiteral("photos/kept.jpg"), "kept");
    world.folderBackup(older, QStringLiteral("photos"), {{QStringLiteral("lost.jpg"), "lost"}});
    const auto model = world.model();
    // Every call below must be silently ignored: no toast, no undo change, no file written.
    QSignalSpy toast(model.get(), &AppModel::toastChanged);
    QSignalSpy undo(model.get(), &AppModel::undoStackChanged);

    // No item.
    model->restoreEntry(QStringLiteral("lost.jpg"), true);
    QVERIFY(waitUntilIdle(*model));
    Version version;
    version.source = Backup{world.tree.path(QStringLiteral("backups/") + older), at(older)};
    version.location = world.tree.path(QStringLiteral("backups/%1/Vol/photos").arg(older));
    model->restoreCopy(version);
    QVERIFY(waitUntilIdle(*model));

    model->openItem(world.onVolume(QStringLiteral("photos")));
    QVERIFY(waitForScan(*model));
    // Drops any toast signals from opening, so only the calls below are counted.
    toast.clear();
    // No location.
    version.location.reset();
    model->replaceCurrent(version);
    QVERIFY(waitUntilIdle(*model));
    // Names that are not a single entry of the folder.
    for (const QString &bad :
         {QString(), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("a/../../x")})
        model->restoreEntry(bad, true);
    QVERIFY(waitUntilIdle(*model));
    // No selection.
    model->setSelection(std::nullopt);
    model->restoreEntry(QStringLiteral("lost.jpg"), true);
    QVERIFY(waitUntilIdle(*model));

    QCOMPARE(toast.size(), 0);
    QCOMPARE(undo.size(), 0);
    // Checked both at the volume's top and inside the folder.
    QVERIFY(!QFileInfo::exists(world.onVolume(QStringLiteral("lost.jpg"))));
    QVERIFY(!QFileInfo::exists(world.onVolume(QStringLiteral("photos/lost.jpg"))));
}

void Restoring::confirmationActsOnlyOnWhatItShowed_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("replaced");

    // Only with nothing changed in between does the confirmed replace happen.
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("another item opened") << "open another" << false;
    QTest::newRow("the item closed") << "close" << false;
    QTest::newRow("the version gone from a new scan") << "rescan" << false;
}

void Restoring::confirmationActsOnlyOnWhatItShowed()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, replaced);
    World world;
    const QString a = world.current(QStringLiteral("a.txt"), "a now\n");
    const QString b = world.current(QStringLiteral("b.txt"), "b now\n");
    world.backup(older, QStringLiteral("a.txt"), "a then\n");
    world.backup(older, QStringLiteral("b.txt"), "b then\n");
    const auto model = world.model();
    model->openItem(a);
    QVERIFY(waitForScan(*model));
    const Version shown = *model->selectedVersion();
    const ItemRef item = *model->item();
    // The dialog remembers both the version and the item it showed.
    model->setConfirmReplace(shown);

    if (meanwhile == u"open another") {
        model->openItem(b);
        // Opening another item or closing the item clears the pending confirmation.
        QVERIFY(!model->confirmReplace());
        QVERIFY(waitForScan(*model));
        // The same version id now stands for the other item's copy.
        QCOMPARE(model->selectedVersion()->id(), shown.id());
    } else if (meanwhile == u"close") {
        model->closeItem();
        QVERIFY(!model->confirmReplace());
    } else if (meanwhile == u"rescan") {
        // Once its backup is unlisted, the rescan no longer has the shown version.
        world.unlistBackup(older);
        model->startScan();
        QVERIFY(waitForScan(*model));
    }
    // What the dialog's Replace passes: the version and the item it showed.
    model->replaceCurrent(QVariant::fromValue(shown), QVariant::fromValue(item));
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(contents(a), replaced ? QByteArray("a then\n") : QByteArray("a now\n"));
    // b is never written in any row, even when it is the open item.
    QCOMPARE(contents(b), QByteArray("b now\n"));
    QCOMPARE(model->undoStack().size(), replaced ? 1 : 0);
}

QTEST_GUILESS_MAIN(Restoring)
#include "tst_restoring.moc"
