/*
 * Tests of AppModel state that needs no view: how hideRepeats is first read from QSettings and
 * written back, setters that signal only on a real change, reselection that does no work, the
 * derived reads selectedVersion, shownVersions and repeatCount with their signals, displayPath
 * shortening, toast identity, detail tab raw values and undo on an empty stack. Each test builds
 * its own World and takes a fresh model from it. init clears QSettings before every test, so no
 * stored setting carries from one test to the next. m_home is created once in initTestCase and
 * held for the whole run.
 */
#include "ModelTestKit.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelTestKit;

namespace {

// Passed with identical content to the current file and every backup in derivedReads, so the
// backups differ only in their stamps.
const QDateTime noon = at(QStringLiteral("2024-04-01-120000"));

} // namespace

class ModelState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init before every test function, not once per run.
    void init();

    void hideRepeatsStartsFromSettings_data();
    void hideRepeatsStartsFromSettings();
    void hideRepeatsWritesEveryAssignment();
    void equalValuesAreStoredSilently();
    void reselectingRunsNothing();
    void derivedReads();
    void derivedReadsNotify();
    void displayPath_data();
    void displayPath();
    void toastsAreNewEachTime();
    void detailTabRawValues();
    void undoOnEmptyStackStillNotifies();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void ModelState::initTestCase()
{
    // Created before any World, and kept alive until the test object is destroyed.
    m_home = std::make_unique<IsolatedHome>();
}

void ModelState::init()
{
    // Clears the default QSettings scope that the model reads hideRepeats from, so the "nothing
    // stored" row truly finds the key absent.
    QSettings().clear();
}

void ModelState::hideRepeatsStartsFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expected");

    QTest::newRow("nothing stored") << QVariant() << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    // The settings file keeps a Boolean as this text; it reads back as text.
    QTest::newRow("false as the file keeps it") << QVariant(QStringLiteral("false")) << false;
    QTest::newRow("another text") << QVariant(QStringLiteral("no")) << true;
    // QVariant(0).toBool() would be false, yet the expected value is true, so the model's read
    // does not go by QVariant::toBool alone.
    QTest::newRow("a number") << QVariant(0) << true;
}

void ModelState::hideRepeatsStartsFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);

    // An invalid variant means nothing is written, leaving the key absent after init's clear.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("hideRepeats"), stored);
    World world;
    // The stored value must be in place before world.model(), since the model reads the setting
    // when it is created.
    QCOMPARE(world.model()->hideRepeats(), expected);
}

void ModelState::hideRepeatsWritesEveryAssignment()
{
    World world;
    const auto model = world.model();
    // Default after a cleared settings store.
    QVERIFY(model->hideRepeats());
    QSignalSpy changed(model.get(), &AppModel::hideRepeatsChanged);
    QSignalSpy shown(model.get(), &AppModel::shownVersionsChanged);

    // Assigning the value already held still writes it to settings, but emits nothing.
    model->setHideRepeats(true);
    QCOMPARE(QSettings().value(QStringLiteral("hideRepeats")).toBool(), true);
    QVERIFY(QSettings().contains(QStringLiteral("hideRepeats")));
    QCOMPARE(changed.size(), 0);

    // With the key removed, the same assignment writes it again: every assignment is stored, not
    // only changes.
    QSettings().remove(QStringLiteral("hideRepeats"));
    model->setHideRepeats(true);
    QVERIFY(QSettings().contains(QStringLiteral("hideRepeats")));
    QCOMPARE(changed.size(), 0);

    // A real change both writes and emits exactly once.
    model->setHideRepeats(false);
    QCOMPARE(QSettings().value(QStringLiteral("hideRepeats")).toBool(), false);
    QCOMPARE(changed.size(), 1);
    // Without a scan the shown list does not depend on the setting.
    QCOMPARE(shown.size(), 0);
}

void ModelState::equalValuesAreStoredSilently()
{
    World world;
    const auto model = world.model();
    QSignalSpy help(model.get(), &AppModel::showHelpChanged);
    QSignalSpy tab(model.get(), &AppModel::tabChanged);
    QSignalSpy toast(model.get(), &AppModel::toastChanged);
    QSignalSpy quickLook(model.get(), &AppModel::quickLookURLChanged);
    QSignalSpy confirm(model.get(), &AppModel::confirmReplaceChanged);
    QSignalSpy root(model.get(), &AppModel::displayRootChanged);
    QSignalSpy selection(model.get(), &AppModel::selectionValueChanged);

    // Each setter gets the value a fresh model already holds: help off, the changes tab and
    // nothing for the optionals, so no spy may fire.
    model->setShowHelp(false);
    model->setTab(AppModel::DetailTab::changes);
    model->setToast(std::nullopt);
    model->setQuickLookURL(std::nullopt);
    model->setConfirmReplace(std::nullopt);
    model->setDisplayRoot(std::nullopt);
    model->setSelection(std::nullopt);
    for (const QSignalSpy *spy : {&help, &tab, &toast, &quickLook, &confirm, &root, &selection})
        QCOMPARE(spy->size(), 0);

    // Each value is set twice; only the first assignment differs from what is held, so every spy
    // ends at one.
    const Toast message = Toast::message(QStringLiteral("Hello"));
    model->setShowHelp(true);
    model->setTab(AppModel::DetailTab::preview);
    model->setToast(message);
    model->setQuickLookURL(QStringLiteral("/tmp/a"));
    model->setDisplayRoot(QStringLiteral("/root"));
    model->setShowHelp(true);
    model->setTab(AppModel::DetailTab::preview);
    model->setToast(message);
    model->setQuickLookURL(QStringLiteral("/tmp/a"));
    model->setDisplayRoot(QStringLiteral("/root"));
    for (const QSignalSpy *spy : {&help, &tab, &toast, &quickLook, &root})
        QCOMPARE(spy->size(), 1);

    // QML writes the same through its properties.
    model->setProperty("toast", QVariant());
    // A QUrl written through the property is stored as its local path, and reading the property
    // turns it back into a QUrl.
    model->setProperty("quickLookURL", QUrl::fromLocalFile(QStringLiteral("/tmp/b")));
    QVERIFY(!model->toast());
    QCOMPARE(model->quickLookURL(), QStringLiteral("/tmp/b"));
    QCOMPARE(model->property("quickLookURL").toUrl(), QUrl::fromLocalFile("/tmp/b"));
    // With no item opened, the item property reads as an invalid variant.
    QVERIFY(!model->property("item").isValid());
}

void ModelState::reselectingRunsNothing()
{
    World world;
    world.current(QStringLiteral("note.txt"), "now\n");
    const QString root =
        world.backup(QStringLiteral("2024-04-01-090000"), QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    // Opening the item selects its only backup by default once the detail is loaded.
    model->openItem(world.onVolume(QStringLiteral("note.txt")));
    QVERIFY(waitForScan(*model));
    QVERIFY(waitForDetail(*model));
    QCOMPARE(model->selection(), World::backupID(root));

    QSignalSpy detail(model.get(), &AppModel::detailChanged);
    QSignalSpy mounts(model.get(), &AppModel::mountsChanged);
    QSignalSpy selection(model.get(), &AppModel::selectionValueChanged);
    // The same selection is written through C++ and then through the QML property.
    model->setSelection(World::backupID(root));
    model->setProperty("selection", World::backupID(root));
    // Lets any queued work run, so the zero counts below are not just early.
    settle();
    QCOMPARE(detail.size(), 0);
    QCOMPARE(mounts.size(), 0);
    QCOMPARE(selection.size(), 0);
    // No mount is attempted for a selection that is already current.
    QCOMPARE(world.mounter->mountCalls(), 0);

    // Through QML, undefined clears the selection and with it the comparison.
    model->setProperty("selection", QVariant());
    QVERIFY(!model->selection());
    QVERIFY(!model->detail());
    QCOMPARE(selection.size(), 1);
}

void ModelState::derivedReads()
{
    World world;
    const auto model = world.model();
    // A fresh model with no scan has nothing selected, nothing shown and no repeats.
    QVERIFY(!model->selectedVersion());
    QVERIFY(model->shownVersions().isEmpty());
    QCOMPARE(model->repeatCount(), 0);

    // Three backups: the older two repeat the newest.
    world.current(QStringLiteral("note.txt"), "same\n", noon);
    const QString newest = world.backup(QStringLiteral("2024-04-03-090000"),
                                        QStringLiteral("note.txt"), "same\n", noon);
    const QString middle = world.backup(QStringLiteral("2024-04-02-090000"),
                                        QStringLiteral("note.txt"), "same\n", noon);
    world.backup(QStringLiteral("2024-04-01-090000"), QStringLiteral("note.txt"), "same\n", noon);
    model->openItem(world.onVolume(QStringLiteral("note.txt")));
    QVERIFY(waitForScan(*model));

    QCOMPARE(model->scan()->versions.size(), 3);
    QCOMPARE(model->repeatCount(), 2);
    QCOMPARE(model->shownVersions().size(), 1);
    QCOMPARE(model->shownVersions().first().id(), World::backupID(newest));
    QCOMPARE(model->property("shownVersions").toList().size(), 1);
    QCOMPARE(model->property("repeatCount").toInt(), 2);

    // A hidden repeat stays findable when selected.
    model->setSelection(World::backupID(middle));
    QVERIFY(model->selectedVersion());
    QCOMPARE(model->selectedVersion()->id(), World::backupID(middle));
    QVERIFY(model->selectedVersion()->sameAsNewer);
    QCOMPARE(model->property("selectedVersion").value<Version>().id(), World::backupID(middle));

    // Showing repeats lists all 3 versions while repeatCount stays at 2, since it counts repeats,
    // not hidden rows.
    model->setHideRepeats(false);
    QCOMPARE(model->shownVersions().size(), 3);
    QCOMPARE(model->repeatCount(), 2);

    // An id not in the scan leaves nothing selected, and the property reads as invalid.
    model->setSelection(QStringLiteral("backup:/nowhere"));
    QVERIFY(!model->selectedVersion());
    QVERIFY(!model->property("selectedVersion").isValid());
}

void ModelState::derivedReadsNotify()
{
    World world;
    world.current(QStringLiteral("note.txt"), "now\n");
    const QString root =
        world.backup(QStringLiteral("2024-04-01-090000"), QStringLiteral("note.txt"), "then\n");
    const auto model = world.model();
    QSignalSpy selected(model.get(), &AppModel::selectedVersionChanged);
    QSignalSpy shown(model.get(), &AppModel::shownVersionsChanged);
    QSignalSpy repeats(model.get(), &AppModel::repeatCountChanged);

    // Opening emits shownVersionsChanged and repeatCountChanged once each.
    model->openItem(world.onVolume(QStringLiteral("note.txt")));
    QVERIFY(waitForScan(*model));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(repeats.size(), 1);
    // The scan and then the default selection.
    QCOMPARE(selected.size(), 2);

    // With a scan present the shown list does depend on the setting, so this change does notify.
    model->setHideRepeats(false);
    QCOMPARE(shown.size(), 2);
    // Clearing the selection notifies once more: 2 plus 1.
    model->setSelection(std::nullopt);
    QCOMPARE(selected.size(), 3);
}

void ModelState::displayPath_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Home is set to /Users/ann in displayPath; home itself becomes "~".
    QTest::newRow("home itself") << QString() << "/Users/ann"
                                 << "~";
    QTest::newRow("inside home") << QString() << "/Users/ann/Documents/Plan.txt"
                                 << "~/Documents/Plan.txt";
    // /Users/anna only shares text with the home path, not a folder boundary, so it stays whole.
    QTest::newRow("a longer name") << QString() << "/Users/anna/Plan.txt"
                                   << "/Users/anna/Plan.txt";
    QTest::newRow("another volume") << QString() << "/Volumes/Disk/Plan.txt"
                                    << "/Volumes/Disk/Plan.txt";
    // The root is stripped first, leaving /Users/ann/Plan.txt, which then shortens to ~/Plan.txt.
    QTest::newRow("root removed first") << "/sim"
                                        << "/sim/Users/ann/Plan.txt"
                                        << "~/Plan.txt";
    // The root is removed as a plain text prefix with no boundary check: /simple/Plan.txt loses
    // "/sim" and becomes "ple/Plan.txt".
    QTest::newRow("root as a plain prefix") << "/sim"
                                            << "/simple/Plan.txt"
                                            << "ple/Plan.txt";
    // A path that does not start with the root goes straight to the home step.
    QTest::newRow("root not in front") << "/sim"
                                       << "/Users/ann"
                                       << "~";
}

void ModelState::displayPath()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    World world;
    const auto model = world.model();
    // Until set, the display home is the process's home path.
    QCOMPARE(model->displayHome(), QDir::homePath());
    model->setDisplayHome(QStringLiteral("/Users/ann"));
    if (!root.isEmpty())
        model->setDisplayRoot(root);
    QCOMPARE(model->displayPath(path), expected);
}

void ModelState::toastsAreNewEachTime()
{
    World world;
    const auto model = world.model();
    model->setVolumeOverride(std::nullopt);
    QSignalSpy toast(model.get(), &AppModel::toastChanged);
    const QString missing = QStringLiteral("/nonexistent-folder/deeper/Plan.txt");
    // Opening a path that does not exist raises an error toast each time.
    model->openItem(missing);
    QVERIFY(model->toast());
    const Toast first = *model->toast();
    model->openItem(missing);
    QVERIFY(model->toast());
    const Toast second = *model->toast();

    QCOMPARE(toast.size(), 2);
    QCOMPARE(first.text, second.text);
    // Same text, different id, and the two compare unequal, so equality goes beyond the text.
    QVERIFY(first.id != second.id);
    QVERIFY(!(first == second));
    QVERIFY(second.isError);
    QVERIFY(!second.record);
    QCOMPARE(model->property("toast").value<Toast>(), second);
}

void ModelState::detailTabRawValues()
{
    // allDetailTabs lists the tabs in this order: changes, then preview.
    QCOMPARE(AppModel::allDetailTabs(), (QList<AppModel::DetailTab>{AppModel::DetailTab::changes,
                                                                    AppModel::DetailTab::preview}));
    QCOMPARE(AppModel::rawValue(AppModel::DetailTab::changes), QStringLiteral("changes"));
    QCOMPARE(AppModel::rawValue(AppModel::DetailTab::preview), QStringLiteral("preview"));
    QCOMPARE(AppModel::detailTabFromRawValue(QStringLiteral("preview")),
             AppModel::DetailTab::preview);
    // The raw-value lookup is case-sensitive, and an empty string gives no tab.
    QVERIFY(!AppModel::detailTabFromRawValue(QStringLiteral("Preview")));
    QVERIFY(!AppModel::detailTabFromRawValue(QString()));
}

void ModelState::undoOnEmptyStackStillNotifies()
{
    World world;
    const auto model = world.model();
    QSignalSpy undo(model.get(), &AppModel::undoStackChanged);
    QSignalSpy toast(model.get(), &AppModel::toastChanged);
    // With nothing to undo, undoStackChanged is still emitted once, no toast is set and the stack
    // stays empty.
    model->undoLastRestore();
    QCOMPARE(undo.size(), 1);
    QCOMPARE(toast.size(), 0);
    QVERIFY(model->undoStack().isEmpty());
}

// Runs without a GUI application, since only the model is exercised.
QTEST_GUILESS_MAIN(ModelState)
#include "tst_modelstate.moc"
