/*
 * Checks the application model the way QML sees it, by evaluating expressions with the model as
 * their scope. initTestCase builds one shared model on a demo system's text file, with a restore
 * on the undo stack, a refreshed home and a replace awaiting confirmation. The readsFromQml rows
 * then read values from that shared model. The other tests each build a fresh model to call
 * actions from QML, to watch list models and the delegates bound to them, and to check hidden
 * selections and a refused second restore. initTestCase must run first, because demoPath and
 * demoModel read the m_root it sets.
 */
#include "ModelTestKit.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace ModelTestKit;

namespace {

// Comes from the YC_DEMO macro, which the build must define; initTestCase hands it to
// makeDemoSystem.
const QString demoTool = QStringLiteral(YC_DEMO);

/// Counts the structural signals of a list model: a view rebuilds its delegates on these.
struct StructureSpy
{
    // The spies connect when the struct is built, so they count only signals emitted after that;
    // tests build one right after taking their baseline.
    explicit StructureSpy(QAbstractItemModel *model)
        : reset(model, &QAbstractItemModel::modelReset)
        , inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , changed(model, &QAbstractItemModel::dataChanged)
    {}
    // reset, inserted and removed would make a view rebuild delegates; changed counts dataChanged,
    // which updates rows in place.
    QSignalSpy reset, inserted, removed, changed;
};

} // namespace

/// The model as views see it: values read from QML, actions called from QML, list models.
class QmlFace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsFromQml_data();
    void readsFromQml();
    void actionsFromQml();
    void listModelsFollowInPlace();
    void hiddenSelectionKeepsItsId();
    void secondRestoreIsRefused();

private:
    // For example, relative "Documents/Notes.txt" gives m_root +
    // "/Users/demo/Documents/Notes.txt", so this is valid only after initTestCase.
    [[nodiscard]] QString demoPath(const QString &relative) const
    {
        return m_root + QStringLiteral("/Users/demo/") + relative;
    }
    [[nodiscard]] std::unique_ptr<AppModel> demoModel() const;
    // The value of `expression` with `model` as its scope; actions are called the same way.
    QVariant evaluate(AppModel *model, const QString &expression);

    // Created before anything else in initTestCase.
    std::unique_ptr<IsolatedHome> m_home;
    TestSupport::TempTree m_tree;
    QString m_root;
    // One engine serves every evaluate call and the ListView component, so they share its root
    // context.
    QQmlEngine m_engine;
    // Read by every readsFromQml row; cleanupTestCase resets it before the environment variable is
    // removed.
    std::unique_ptr<AppModel> m_opened;
};

// Each call gives an independent model, so actions in one test never change the shared m_opened.
std::unique_ptr<AppModel> QmlFace::demoModel() const
{
    auto model = std::make_unique<AppModel>(
        VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()},
        std::make_shared<FolderMounter>(demoSnapshotFolders(m_root)));
    // With repeats shown, the version list has one row per scanned version, which is why the rows
    // compare versions.rowCount() with scan.versions.length and index fixed rows.
    model->setHideRepeats(false);
    return model;
}

QVariant QmlFace::evaluate(AppModel *model, const QString &expression)
{
    // The model is the scope object, so bare names such as scan, selection or restoreCopy resolve
    // to its properties and invokables, and an assignment writes the property.
    QQmlExpression qml(m_engine.rootContext(), model, expression);
    const QVariant value = qml.evaluate();
    // An error is only logged with its expression; the caller's comparison is what fails.
    if (qml.hasError())
        qWarning() << expression << qml.error().toString();
    return value;
}

void QmlFace::initTestCase()
{
    m_home = std::make_unique<IsolatedHome>();
    m_root = makeDemoSystem(demoTool, m_tree.path(QStringLiteral("demo root")));
    QVERIFY(!m_root.isEmpty());

    // One model with every value a view reads: an open text file with its comparison, a
    // restore on the undo stack and its message, the home status and a replace to confirm.
    m_opened = demoModel();
    // Each wait must succeed in order: the scan, then the comparison, then the restore, then the
    // reloaded comparison, then the home refresh.
    m_opened->openItem(demoPath(QStringLiteral("Documents/Notes.txt")));
    QVERIFY(waitForScan(*m_opened, 60'000));
    QVERIFY(waitForDetail(*m_opened));
    // A copy restore puts a record on the undo stack and shows a toast, which the "undo stack" and
    // "toast" rows read.
    m_opened->restoreCopy(*m_opened->selectedVersion());
    QVERIFY(waitUntilIdle(*m_opened));
    // The restore reloads the comparison, so the detail is awaited a second time.
    QVERIFY(waitForDetail(*m_opened));
    TestSupport::waitFor(m_opened->refreshHome());
    // The comma operator assigns the selection to confirmReplace and then yields true, so a true
    // result shows the assignment ran without a QML error.
    QVERIFY(evaluate(m_opened.get(), QStringLiteral("confirmReplace = selection, true")).toBool());
}

void QmlFace::cleanupTestCase()
{
    // The model goes first, while the system root variable it may read is still set.
    m_opened.reset();
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
}

void QmlFace::readsFromQml_data()
{
    // The result's toString() is compared, so booleans read "true"/"false" and lists are joined:
    // "scan counts" gives 12, 3 and 0 as "12,3,0".
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    const QString notes = QStringLiteral("/Users/demo/Documents/Notes.txt");
    // If the URL check fails, && yields false, which reads "false" instead of "Notes.txt".
    QTest::newRow("item") << "item.url.endsWith('" + notes + "') && item.name"
                          << "Notes.txt";
    QTest::newRow("item volume") << "item.volume.name"
                                 << "Macintosh HD";
    QTest::newRow("scan versions") << "scan.versions.length"
                                   << "15";
    QTest::newRow("scan counts")
        << "[scan.backupVersionCount, scan.snapshotCount, scan.backupsWithout].join()"
        << "12,3,0";
    QTest::newRow("current") << "scan.current.isDirectory === false && scan.current.size > 0"
                             << "true";
    QTest::newRow("backups") << "scan.backups.kind + ' ' + scan.backups.backups"
                             << "ready 12";
    // join() writes null or undefined as an empty string, so the trailing comma shows that a
    // snapshot row has no stat.
    QTest::newRow("snapshot row")
        << "[shownVersions[0].isSnapshot, shownVersions[0].change, shownVersions[0].stat].join()"
        << "true,unknown,";
    QTest::newRow("snapshot id") << "shownVersions[0].id.startsWith('snapshot:com.apple')"
                                 << "true";
    QTest::newRow("version date")
        << "shownVersions[0].date instanceof Date && shownVersions[0].date > shownVersions[3].date"
        << "true";
    QTest::newRow("backup row") << "shownVersions[3].stat.size > 0 && shownVersions[3].change"
                                << "changed";
    QTest::newRow("selected version")
        << "selectedVersion.id === selection && selectedVersion.location.endsWith('Notes.txt')"
        << "true";
    // The backup root equals the selection id with its first seven characters dropped.
    QTest::newRow("backup root") << "selectedVersion.backupRoot === selection.slice(7)"
                                 << "true";
    QTest::newRow("confirm replace") << "confirmReplace.id === selection"
                                     << "true";
    QTest::newRow("text diff") << "detail.textDiff.length > 0 && detail.textDiff[0].kind"
                               << "gap";
    QTest::newRow("diff counts") << "detail.removed + detail.added > 0 && !detail.loading"
                                 << "true";
    QTest::newRow("no folder diff") << "detail.folderDiff === undefined"
                                    << "true";
    QTest::newRow("toast") << "toast.record.kind + ' ' + toast.isError"
                           << "copy false";
    // The name sits between the Unicode isolate marks U+2068 and U+2069 inside the quotes.
    QTest::newRow("undo stack") << "undoStack[0].title"
                                << "Restore a Copy of “\u2068Notes.txt\u2069”";
    QTest::newRow("undo title") << "undoTitle"
                                << "Restore a Copy of “\u2068Notes.txt\u2069”";
    QTest::newRow("home") << "home.backups.kind + ' ' + home.destinations[0].name"
                          << "ready Backup Disk";
    QTest::newRow("home counts") << "home.fullDiskAccess + ' ' + (home.snapshots >= 0)"
                                 << "true true";
    QTest::newRow("tab") << "tab"
                         << "changes";
    QTest::newRow("busy") << "busy"
                          << "false";
    // Row 3 is the row the "backup row" case reads as a backup; the list model and scan.versions
    // must agree in length.
    QTest::newRow("list models")
        << "versions.rowCount() === scan.versions.length && versions.selectedRow === 3"
        << "true";
    // The space is kept as-is, not percent-encoded, and the home prefix becomes "~".
    QTest::newRow("display path of a URL")
        << "displayPath('file://' + displayHome + '/a b.txt', displayRoot, displayHome)"
        << "~/a b.txt";
    // The root "/R" is joined to the home "/Users/ann", so "/R/Users/ann/x" shortens to "~/x".
    QTest::newRow("display path with a root") << "displayPath('/R/Users/ann/x', '/R', '/Users/ann')"
                                              << "~/x";
}

void QmlFace::readsFromQml()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QCOMPARE(evaluate(m_opened.get(), expression).toString(), expected);
}

void QmlFace::actionsFromQml()
{
    // A fresh model, so none of these actions touch the shared m_opened.
    const auto model = demoModel();
    // A file URL and a folder hint, as the folder view's Versions… passes them.
    evaluate(
        model.get(),
        QStringLiteral("openItem('file://%1', true)").arg(demoPath(QStringLiteral("Recipes"))));
    QVERIFY(model->item());
    QVERIFY(model->item()->isDirectory);
    QVERIFY(waitForScan(*model, 60'000));
    QVERIFY(waitForDetail(*model));
    // The result is a QVariant compared with true, so it must be a boolean and not a string.
    QCOMPARE(evaluate(model.get(), QStringLiteral("detail.folderDiff.isEmpty === false")), true);

    // Actions by version id.
    const QString id = *model->selection();
    evaluate(model.get(), QStringLiteral("restoreCopy(selection)"));
    // The restore runs asynchronously: busy is already set when the call returns.
    QVERIFY(model->busy());
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->undoStack().size(), 1);
    QCOMPARE(evaluate(model.get(), QStringLiteral("undoTitle")).toString(),
             model->undoStack().last().title());
    evaluate(model.get(), QStringLiteral("undoLastRestore()"));
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(model->undoStack().isEmpty());
    // With an empty stack, undoTitle converts to an empty string.
    QCOMPARE(evaluate(model.get(), QStringLiteral("undoTitle")).toString(), QString());

    evaluate(model.get(), QStringLiteral("tab = 'preview'"));
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);
    // An unknown tab name is ignored and the previous tab stays.
    evaluate(model.get(), QStringLiteral("tab = 'sideways'"));
    QCOMPARE(model->tab(), AppModel::DetailTab::preview);

    // Assigning an id string selects the matching version as the one to confirm; assigning
    // undefined clears it.
    evaluate(model.get(), QStringLiteral("confirmReplace = '%1'").arg(id));
    QCOMPARE(model->confirmReplace()->id(), id);
    evaluate(model.get(), QStringLiteral("confirmReplace = undefined"));
    QVERIFY(!model->confirmReplace());

    evaluate(model.get(), QStringLiteral("quickLookURL = 'file:///tmp/a.txt'"));
    // The file URL is stored as a local path.
    QCOMPARE(model->quickLookURL(), QStringLiteral("/tmp/a.txt"));

    const QString snapshot = model->scan()->snapshotVersions().first().id();
    evaluate(model.get(), QStringLiteral("openSnapshot('%1')").arg(snapshot));
    QVERIFY(waitForMounts(*model));
    QVERIFY(model->mounts().contains(snapshot));

    // Something that is not a file is no item.
    evaluate(model.get(), QStringLiteral("openItem('https://example.org/a.txt')"));
    QVERIFY(model->item()->url.endsWith(u"/Recipes"));
}

void QmlFace::listModelsFollowInPlace()
{
    const auto model = demoModel();
    // The testers check each list model's consistency on every change for the whole test; in
    // QtTest mode a violation fails the test.
    QAbstractItemModelTester versionsTester(model->versions(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester diffTester(model->diffRows(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester folderTester(model->folderChanges(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->openItem(demoPath(QStringLiteral("Documents/Notes.txt")));
    QVERIFY(waitForScan(*model, 60'000));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->versions()->rowCount(), 15);
    QVERIFY(model->diffRows()->rowCount() > 0);
    QCOMPARE(model->diffRows()->versionID(), *model->selection());

    // A list view scrolled to row 7, as the user left it.
    QQmlComponent component(&m_engine);
    // Each delegate is 40 high in a 120-high view, so only a few rows exist at once; made counts
    // each delegate creation.
    component.setData(R"(
        import QtQuick
        ListView {
            width: 300; height: 120
            property int made: 0
            delegate: Text { height: 40; text: model.versionId; Component.onCompleted: made++ }
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *list = qobject_cast<QQuickItem *>(object.get());
    QQuickWindow window;
    list->setParentItem(window.contentItem());
    // Set from C++ after creation, so the view is bound to the model's own list object.
    list->setProperty("model", QVariant::fromValue(model->versions()));
    window.resize(300, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 7), Q_ARG(int, 1));
    // contentY, the row-7 delegate pointer and made form the baseline that the later compares
    // check.
    const qreal contentY = list->property("contentY").toReal();
    QQuickItem *row7 = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row7), Q_ARG(int, 7));
    QVERIFY(row7);
    const int made = list->property("made").toInt();

    // Mounting a snapshot and restoring re-mark rows; none is made anew and the view stays.
    StructureSpy spy(model->versions());
    // Selecting a snapshot mounts it; replacing with the last backup then re-marks rows. Neither
    // may reset, insert or remove rows.
    model->setSelection(model->scan()->snapshotVersions().first().id());
    QVERIFY(waitForMounts(*model));
    model->replaceCurrent(model->scan()->backupVersions().last());
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(spy.reset.size(), 0);
    QCOMPARE(spy.inserted.size(), 0);
    QCOMPARE(spy.removed.size(), 0);
    QVERIFY(spy.changed.size() > 0);
    // The same count of creations and the same delegate object at row 7 show that no delegate was
    // rebuilt and the view did not scroll.
    QCOMPARE(list->property("made").toInt(), made);
    QCOMPARE(list->property("contentY").toReal(), contentY);
    QQuickItem *row7After = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row7After),
                              Q_ARG(int, 7));
    QCOMPARE(row7After, row7);
    // The snapshot selected earlier is still the selection, at row 0, and its OpenRole reads true.
    QCOMPARE(model->versions()->selectedRow(), 0);
    QCOMPARE(model->versions()->data(model->versions()->index(0), VersionListModel::OpenRole),
             true);

    // A folder's entries, by section.
    model->openItem(demoPath(QStringLiteral("Mail Archive")));
    QVERIFY(waitForScan(*model, 60'000));
    QVERIFY(waitForDetail(*model));
    FolderChangesModel *entries = model->folderChanges();
    const FolderDiff &diff = *model->detail()->folderDiff;
    // Rows are the deleted, changed and added entries together, with the added section last.
    QCOMPARE(entries->rowCount(), diff.deleted.size() + diff.changed.size() + diff.added.size());
    QCOMPARE(entries->addedCount(), diff.added.size());
    // The demo folder may have no added entries, so the last-row checks are skipped then.
    if (!diff.added.isEmpty()) {
        const QModelIndex last = entries->index(entries->rowCount() - 1);
        QCOMPARE(entries->data(last, FolderChangesModel::SectionRole), QStringLiteral("added"));
        QCOMPARE(entries->data(last, FolderChangesModel::NameRole), diff.added.last().name);
    }
}

void QmlFace::hiddenSelectionKeepsItsId()
{
    const auto model = demoModel();
    model->openItem(demoPath(QStringLiteral("Documents/Notes.txt")));
    QVERIFY(waitForScan(*model, 60'000));
    // A version marked sameAsNewer is one that hiding repeats will take out.
    const auto repeat =
        std::find_if(model->scan()->versions.cbegin(), model->scan()->versions.cend(),
                     [](const Version &version) { return version.sameAsNewer; });
    QVERIFY(repeat != model->scan()->versions.cend());
    model->setSelection(repeat->id());
    const int row = model->versions()->selectedRow();
    // row > 0 guarantees that a later row shift would be visible.
    QVERIFY(row > 0);

    // Hiding repeats takes rows out one by one; the selection stays, with no row shown for it.
    StructureSpy spy(model->versions());
    // The list loses rows through rowsRemoved, never a reset, and its count matches shownVersions.
    model->setHideRepeats(true);
    QCOMPARE(spy.reset.size(), 0);
    QVERIFY(spy.removed.size() > 0);
    QCOMPARE(model->versions()->rowCount(), model->shownVersions().size());
    QCOMPARE(model->selection(), repeat->id());
    // The selection keeps its id, but selectedRow is -1 while its row is hidden.
    QCOMPARE(model->versions()->selectedRow(), -1);
    model->setHideRepeats(false);
    QCOMPARE(spy.reset.size(), 0);
    // Showing repeats again restores the same row, and every row's id is back in shownVersions
    // order.
    QCOMPARE(model->versions()->selectedRow(), row);
    for (int i = 0; i < model->versions()->rowCount(); ++i)
        QCOMPARE(
            model->versions()->data(model->versions()->index(i), VersionListModel::VersionIdRole),
            model->shownVersions().at(i).id());
}

void QmlFace::secondRestoreIsRefused()
{
    const auto model = demoModel();
    model->openItem(demoPath(QStringLiteral("Mail Archive")));
    QVERIFY(waitForScan(*model, 60'000));
    const Version version = *model->selectedVersion();
    QSignalSpy busy(model.get(), &AppModel::busyChanged);
    // The second restore and the undo come while the first restore is still busy.
    model->restoreCopy(version);
    model->restoreCopy(version);
    model->undoLastRestore();
    QVERIFY(model->busy());
    QVERIFY(waitUntilIdle(*model, 60'000));
    // After idle there is exactly one record, so the second restore and the undo did nothing and
    // reported no error.
    QCOMPARE(model->undoStack().size(), 1);
    QVERIFY(!model->toast()->isError);
    // busyChanged fires twice, once on and once off, so no second busy period started.
    QCOMPARE(busy.size(), 2);
}

QTEST_MAIN(QmlFace)
#include "tst_qmlface.moc"
