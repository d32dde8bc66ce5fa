/*
 * Checks the folder changes list against real folder trees. Box writes a backup and a current
 * folder into a World and opens the folder in the model, and both tests wait for its scan and
 * detail before loading the view. states compares section headers, row order, per-row buttons,
 * info lines, accessible names and the unchanged footer for each data row. entryActions then
 * clicks Put Back, Restore a Copy and Versions… in turn, and each step relies on the state the one
 * before left behind.
 */
#include "Formats.h"
#include "ModelTestKit.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QTest>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

const QString stamp = QStringLiteral("2024-06-03-091500");
// Every written entry gets this time, so contents alone decide whether an entry changed, and each
// row's date line can be worked out from this one value.
const QDateTime saved(QDate(2024, 6, 1), QTime(8, 30), QTimeZone::utc());

// A folder "Box" on a volume, one backup of it, and the model showing that backup's changes.
// Entries are written "name:contents"; a name ending in "/" is a folder. Every entry is saved
// at the same moment, so an entry with the same contents before and now is unchanged.
struct Box
{
    World world;
    // Made only after both trees are written, so the model's first scan sees them.
    std::unique_ptr<AppModel> model;

    // The backup is made empty and then filled straight under backups/<stamp>/Vol/Box/. When gone
    // is true, vol/Box is never created, so the model finds no current folder.
    Box(const QStringList &before, const QStringList &now, bool gone)
    {
        world.folderBackup(stamp, QStringLiteral("Box"), {});
        write(QStringLiteral("backups/%1/Vol/Box/").arg(stamp), before);
        if (!gone) {
            world.tree.folder(QStringLiteral("vol/Box"));
            write(QStringLiteral("vol/Box/"), now);
        }
        model = world.model();
        model->openItem(folder(), true);
    }

    [[nodiscard]] QString folder() const { return world.onVolume(QStringLiteral("Box")); }

    // Takes the name before the first colon and the contents after it, so "a:b:c" writes "b:c"
    // into a. A name ending in "/" loses the slash and becomes a folder. A failed QVERIFY here
    // returns only from write, not from the test.
    void write(const QString &where, const QStringList &entries)
    {
        for (const QString &entry : entries) {
            const QString name = entry.section(u':', 0, 0);
            if (name.endsWith(u'/')) {
                const QString path = world.tree.folder(where + name.chopped(1));
                QVERIFY(TestSupport::setModified(path, saved));
            } else {
                world.tree.file(where + name, entry.section(u':', 1).toUtf8(), saved);
            }
        }
    }
};

// Empty when the item has no accessible interface.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

// Reads the first descendant with that object name. It gives an empty string when there is none,
// so a row without the field never matches a name.
QString textOf(QQuickItem *row, const char *name)
{
    const QQuickItem *found =
        itemsWhere(row, [&](QQuickItem *item) { return item->objectName() == name; }).value(0);
    return found ? found->property("text").toString() : QString();
}

// The row of entry `name`, or null.
QQuickItem *rowOf(const ViewWindow &shown, const QString &name)
{
    // Only shown rows count, so a row that has been hidden or removed after an action makes this
    // return null.
    for (QQuickItem *row : shown.findAll(QStringLiteral("entryRow")))
        if (isShown(row) && textOf(row, "entryName") == name)
            return row;
    return nullptr;
}

QQuickItem *buttonOf(QQuickItem *row, const char *name)
{
    return itemsWhere(row, [&](QQuickItem *item) { return item->objectName() == name; }).value(0);
}

} // namespace

/// The folder changes list on a folder and one backup of it.
class FolderChangesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUp();
        m_home = std::make_unique<IsolatedHome>();
    }

    void states_data();
    void states();
    void entryActions();

private:
    // folderGone is true when the model has no scan or the scan has no current folder, as for the
    // "folder gone" row.
    static QQuickItem *show(ViewWindow &shown, AppModel &model)
    {
        // Gone as the detail pane tells it: no scan, or no current folder.
        return shown.load(
            QStringLiteral("FolderChanges { folderGone: !model.scan || model.scan.current === "
                           "undefined }"),
            {{QStringLiteral("model"), QVariant::fromValue(&model)}});
    }

    std::unique_ptr<IsolatedHome> m_home;
};

void FolderChangesTest::states_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");  // entry names, top to bottom
    QTest::addColumn<QString>("unchanged"); // the closing line; empty when there is none
    QTest::addColumn<QString>("screen");

    // Each of these is the same before and now, so all seven count as unchanged.
    const QStringList seven{"a:1", "b:2", "c:3", "d:4", "e:5", "f:6", "g:7"};
    // Old notes.txt and Sub exist only before, so two are deleted. plan.txt differs, New.txt is
    // new, and keep.txt and other.txt match, which gives "2 items unchanged".
    QTest::newRow("every section")
        << QStringList{"keep.txt:same", "Old notes.txt:gone since", "Sub/", "plan.txt:old",
                       "other.txt:x"}
        << QStringList{"keep.txt:same", "plan.txt:newer text", "New.txt:fresh", "other.txt:x"}
        << false << QStringList{"Deleted since (2)", "Changed since (1)", "New since (1)"}
        << QStringList{"Old notes.txt", "Sub", "plan.txt", "New.txt"} << "2 items unchanged"
        << "folder-changes-sections";
    QTest::newRow("one deleted, seven unchanged")
        << (QStringList(seven) << "lost.txt:x") << seven << false
        << QStringList{"Deleted since (1)"} << QStringList{"lost.txt"} << "7 items unchanged"
        << "folder-changes-one-deleted";
    // A single unchanged entry takes the singular "item".
    QTest::newRow("one unchanged")
        << QStringList{"same.txt:s", "plan.txt:old"} << QStringList{"same.txt:s", "plan.txt:newer"}
        << false << QStringList{"Changed since (1)"} << QStringList{"plan.txt"}
        << "1 item unchanged"
        << "folder-changes-one-unchanged";
    // With no entries before, nothing is unchanged, so no footer line is expected.
    QTest::newRow("only new, none unchanged")
        << QStringList() << QStringList{"first.txt:1", "second.txt:2"} << false
        << QStringList{"New since (2)"} << QStringList{"first.txt", "second.txt"} << ""
        << "folder-changes-new";
    // Unchanged entries alone: only the label.
    QTest::newRow("nothing differs")
        << QStringList{"a:1", "b:2", "c:3"} << QStringList{"a:1", "b:2", "c:3"} << false
        << QStringList() << QStringList() << ""
        << "folder-changes-none";
    // Every backed-up entry is listed under one header. The expected order is not the order the
    // entries were written in.
    QTest::newRow("folder gone") << QStringList{"Taxes.txt:t", "Receipts/", "2 Notes.txt:n"}
                                 << QStringList() << true
                                 << QStringList{"In this version (the folder is gone now)"}
                                 << QStringList{"2 Notes.txt", "Receipts", "Taxes.txt"} << ""
                                 << "folder-changes-gone";
}

void FolderChangesTest::states()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, now);
    QFETCH(bool, gone);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    QFETCH(QString, unchanged);
    QFETCH(QString, screen);

    Box box(before, now, gone);
    QVERIFY(waitForScan(*box.model));
    QVERIFY(waitForDetail(*box.model));
    ViewWindow shown({560, 420});
    QVERIFY(show(shown, *box.model));

    // No headers means the "nothing differs" label shows and the list is hidden.
    const bool nothing = headers.isEmpty();
    QCOMPARE(isShown(shown.find("nothingDiffers")), nothing);
    QCOMPARE(isShown(shown.find("folderList")), !nothing);
    if (nothing)
        QVERIFY(shown.findText("Nothing in this folder's top level differs from now."));

    QStringList shownHeaders;
    for (QQuickItem *header : shown.findAll("sectionHeader"))
        if (isShown(header))
            shownHeaders.append(header->property("text").toString());
    QCOMPARE(shownHeaders, headers);

    QList<QQuickItem *> entryRows;
    for (QQuickItem *row : shown.findAll("entryRow"))
        if (isShown(row))
            entryRows.append(row);
    // Rows are put in their order on screen by their top edge, so names compare top to bottom.
    std::sort(entryRows.begin(), entryRows.end(), [](QQuickItem *a, QQuickItem *b) {
        return ViewWindow::sceneBox(a).top() < ViewWindow::sceneBox(b).top();
    });
    QStringList names;
    for (QQuickItem *row : entryRows) {
        const QString name = textOf(row, "entryName");
        names.append(name);
        // Buttons on deleted and changed entries of a folder that is still there; none on new.
        const QString section = row->property("section").toString();
        // For example, the "plan.txt" row in "every section" has both buttons, while "New.txt" and
        // every row of a gone folder have none.
        const bool buttons = !gone && section != u"added";
        QCOMPARE(isShown(buttonOf(row, "entryRestore")), buttons);
        QCOMPARE(isShown(buttonOf(row, "entryVersions")), buttons);
        if (buttons) {
            QCOMPARE(buttonOf(row, "entryRestore")->property("text").toString(),
                     section == u"deleted" ? QStringLiteral("Put Back")
                                           : QStringLiteral("Restore a Copy"));
            QCOMPARE(buttonOf(row, "entryVersions")->property("help").toString(),
                     QStringLiteral("All earlier copies of this item"));
            QVERIFY(buttonOf(row, "entryRestore")->property("activeFocusOnTab").toBool());
            QVERIFY(buttonOf(row, "entryVersions")->property("activeFocusOnTab").toBool());
        }
        // A file's size and date, a folder's date alone; read as one element.
        const bool folder = row->property("isDirectory").toBool();
        const QString date = Formats::formatVersionDate(saved);
        // For a 3-byte file this is the formatted count, " · ", then the date. A folder gets the
        // date alone.
        const QString info =
            folder ? date
                   : Formats::formatByteCount(row->property("size").toLongLong()) + " · " + date;
        QCOMPARE(textOf(row, "entryInfo"), info);
        // A screen reader hears the name and the info line as one element, joined by ", ".
        QCOMPARE(accessibleName(row), name + ", " + info);
    }
    QCOMPARE(names, rows);

    QQuickItem *footer = shown.find("unchangedLine");
    // The footer may not exist at all, so the null check comes before isShown.
    QCOMPARE(footer && isShown(footer), !unchanged.isEmpty());
    if (!unchanged.isEmpty())
        QCOMPARE(footer->property("text").toString(), unchanged);
    QVERIFY(!shown.saveScreenshot(screen).isEmpty());
}

void FolderChangesTest::entryActions()
{
    Box box({"keep.txt:same", "lost.txt:the lost one", "Sub/", "plan.txt:old"},
            {"keep.txt:same", "plan.txt:newer text"}, false);
    QVERIFY(waitForScan(*box.model));
    QVERIFY(waitForDetail(*box.model));
    ViewWindow shown({560, 420});
    QVERIFY(show(shown, *box.model));
    AppModel &model = *box.model;

    // Put Back brings the deleted entry back under its own name; the buttons wait meanwhile.
    shown.click(buttonOf(rowOf(shown, "lost.txt"), "entryRestore"));
    // This is checked straight after the click, before the restore finishes, while the other row's
    // buttons must be disabled.
    QVERIFY(model.busy());
    QVERIFY(!buttonOf(rowOf(shown, "plan.txt"), "entryRestore")->isEnabled());
    QVERIFY(waitUntilIdle(model));
    QFile back(box.folder() + "/lost.txt");
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("the lost one"));
    // The name sits between U+2068 and U+2069 isolation marks inside the quotes.
    QCOMPARE(model.toast()->text, QStringLiteral("Put “\u2068lost.txt\u2069” back."));
    QVERIFY(waitForDetail(model));
    // QTRY waits for the list to drop the row once the detail has been rebuilt.
    QTRY_VERIFY(!rowOf(shown, "lost.txt"));

    // Restore a Copy puts the earlier copy beside the changed entry, which stays as it is.
    shown.click(buttonOf(rowOf(shown, "plan.txt"), "entryRestore"));
    QVERIFY(waitUntilIdle(model));
    // The restore just made is the stack's last record.
    const RestoreRecord copy = model.undoStack().last();
    QCOMPARE(copy.kind, RestoreRecord::Kind::copy);
    QCOMPARE(QFileInfo(copy.restored).path(), box.folder());
    // The copy is placed in the same folder as plan.txt under a name that starts with "plan (", so
    // the changed file keeps its own name.
    QVERIFY(QFileInfo(copy.restored).fileName().startsWith(u"plan ("));
    QFile copied(copy.restored);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("old"));
    QVERIFY(waitForDetail(model));

    // Versions… opens the entry, as a folder when it was one, although it is gone now.
    shown.click(buttonOf(rowOf(shown, "Sub"), "entryVersions"));
    QVERIFY(model.item());
    QCOMPARE(model.item()->url, box.folder() + "/Sub");
    QVERIFY(model.item()->isDirectory);
    QVERIFY(waitForScan(model));
}

QTEST_MAIN(FolderChangesTest)
#include "tst_folderchanges.moc"
