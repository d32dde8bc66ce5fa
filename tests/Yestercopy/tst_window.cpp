/*
 * Drives the whole application in its window on a demo system through QtTest. A DemoApp started
 * once in initTestCase supplies the demo root, the AppModel and the QQuickWindow. Every slot then
 * acts on that one running instance through key presses, clicks, drops, the file dialog and second
 * launches of the program. Nothing restarts the app between slots, so most slots build on the
 * item, selection, Trash contents and window size that earlier ones left. Checks read the model's
 * state and the files on disk, including the demo user's Trash, and many steps save screenshots.
 */
#include "AppTestKit.h"
#include "Formats.h"
#include "LocalPath.h"
#include "ModelTestKit.h"
#include "NativePath.h"
#include "ViewTestKit.h"
#include "YestercopyApp.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ModelTestKit;
using TestSupport::contents;

namespace {

// Program started by the later-launch slots, taken from the YC_APP macro. Each run starts
// alongside the instance already under test.
const QString appProgram = QStringLiteral(YC_APP);

// Whether `path` is a mount point in this process's view, read from /proc/self/mountinfo, whose
// fifth space-separated field is the mount point. When the table cannot be opened the result is
// false, so every path then reads as not mounted.
bool isMountPoint(const QString &path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // mountinfo writes a space in a path as the octal escape \040, so the wanted bytes are escaped
    // the same way: "/mnt/My Disk" is compared as "/mnt/My\040Disk".
    const QByteArray wanted = QFile::encodeName(path).replace(' ', "\\040");
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Index 4 is the fifth field. The size check skips the empty last piece that split leaves
        // after the final newline, and any short line.
        if (fields.size() > 4 && fields.at(4) == wanted)
            return true;
    }
    return false;
}

} // namespace

/// The whole application in its window on the demo system: every way an item comes in, the
/// pages, the menus and what restores leave on disk.
class Window : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in declaration order against one app, so reordering them breaks
    // slots that rely on earlier ones. For example, showInFinderSaysWhenNothingShowsIt needs the
    // version selected by textComparisonAndQuickLook, and smallestWindow needs Recipes left open
    // by folderChangesPutBack. localSnapshotAndQuit runs the termination handler, so it stays
    // last.
    void initTestCase();
    void cleanupTestCase();

    void homeScreen();
    void helpPage();
    void openPanelAndAboutPanel();
    void openPanelKeepsNameBytes();
    void openPanelKeepsItsPrompt();
    void dropOpensOnlyAFirstLocalFile_data();
    void dropOpensOnlyAFirstLocalFile();
    void laterLaunchOpensInThisWindow();
    void laterLaunchWithNothingUsableSaysSo();
    void textComparisonAndQuickLook();
    void showInFinderSaysWhenNothingShowsIt();
    void newestVersionsInSightWhenAnItemOpens_data();
    void newestVersionsInSightWhenAnItemOpens();
    void versionListTakesTheKeyboard();
    void focusMarksAndTabOrder();
    void restoreACopyAndUndoFromTheBar();
    void replaceThroughTheConfirmation_data();
    void replaceThroughTheConfirmation();
    void confirmationKeys_data();
    void confirmationKeys();
    void undoSaysWhatItDidOnEveryPage();
    void confirmationForAGoneItem();
    void laterLaunchDismissesTheConfirmation();
    void folderChangesPutBack();
    void smallestWindow();
    void localSnapshotAndQuit();

private:
    // Absolute path of `relative` in the demo user's home. home({}) gives the home folder itself,
    // which is what the HOME/ prefix in the drop rows is replaced with.
    [[nodiscard]] QString home(const QString &relative) const { return m_demo.home(relative); }
    // Looks an item up in the window by objectName through DemoApp. A null result means it is
    // absent, which is why most lookups after an action sit inside QTRY_VERIFY.
    [[nodiscard]] QQuickItem *find(const QString &name) const { return m_demo.find(name); }
    [[nodiscard]] QList<QQuickItem *> findAll(const QString &name) const
    {
        return m_demo.findAll(name);
    }
    void click(const QQuickItem *item);
    void shortcut(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier);
    void screenshot(const QString &state, QQuickWindow *window = nullptr)
    {
        m_demo.screenshot(state, window);
    }
    [[nodiscard]] QQuickWindow *shownWindow(const QString &name) const
    {
        return DemoApp::shownWindow(name);
    }
    void activateMainWindow() { m_demo.activate(); }
    void drop(const QList<QUrl> &urls) { m_demo.drop(urls); }
    /// Opens `path` the way a user would drop it, and waits for its comparison.
    bool openAndCompare(const QString &path);
    /// The names in the demo user's Trash.
    [[nodiscard]] QStringList trashed() const;

    // The running application under test. It is started in initTestCase, stopped in
    // cleanupTestCase and shared by every slot.
    DemoApp m_demo;
    // Demo system root. The demo user's home (Users/demo) and the .snapshots folder lie under it.
    QString m_root;
    // Model of the running app, obtained from m_demo. Slots read its state and also call it
    // directly for cleanup, such as closeItem and setToast.
    AppModel *m_model = nullptr;
    // Main window. Key presses and clicks go to it, and several slots resize it and put the size
    // back.
    QQuickWindow *m_window = nullptr;
};

void Window::initTestCase()
{
    // No session bus: no desktop's file manager shows anything for the test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/yestercopy-test-bus");
    // The bus address is set before start, so the demo and every QProcess started later inherit an
    // address with no bus behind it.
    m_demo.start();
    // A failed start leaves the members null. Returning here keeps the size checks from
    // dereferencing them.
    if (QTest::currentTestFailed())
        return;
    m_root = m_demo.root();
    m_model = m_demo.model();
    m_window = m_demo.window();
    QCOMPARE(m_window->title(), QStringLiteral("Yestercopy"));
    // The default size and the minimum checked here are the two sizes
    // newestVersionsInSightWhenAnItemOpens_data runs at.
    QCOMPARE(m_window->size(), QSize(1080, 700));
    QCOMPARE(m_window->minimumSize(), QSize(860, 560));
}

void Window::cleanupTestCase()
{
    m_demo.stop();
}

void Window::click(const QQuickItem *item)
{
    // A failed QVERIFY in a helper returns only from the helper, but the failure is still recorded
    // for the calling slot.
    QVERIFY(item);
    // Middle of the item in scene coordinates, which for a QQuickWindow are the window's own
    // coordinates. The click therefore lands on the item unless something lies over it.
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, middle.toPoint());
}

void Window::shortcut(int key, Qt::KeyboardModifiers modifiers)
{
    // Sent to the main window, which passes it to its focus item. This is how Tab and the arrow
    // keys move focus and selection in the later slots.
    QTest::keyClick(m_window, Qt::Key(key), modifiers);
}

bool Window::openAndCompare(const QString &path)
{
    // Drops one local file URL, then waits in three stages: up to 5 s for the model to hold
    // exactly this path, up to 60 s for the scan, then for the detail. The && chain stops at the
    // first timeout and returns false, and callers wrap the result in QVERIFY.
    drop({QUrl::fromLocalFile(path)});
    return QTest::qWaitFor([&] { return m_model->item() && m_model->item()->url == path; },
                           5'000) &&
           waitForScan(*m_model, 60'000) && waitForDetail(*m_model);
}

QStringList Window::trashed() const
{
    // Trash layout of the freedesktop specification under the demo home. Hidden entries are
    // included so dot-named items count, while . and .. are left out.
    return QDir(home(QStringLiteral(".local/share/Trash/files")))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void Window::homeScreen()
{
    // The launch filled the home screen from the demo: its backups, snapshots and access.
    QVERIFY(find(QStringLiteral("backupCard")));
    // The demo brings three local snapshots. newestVersionsInSightWhenAnItemOpens takes this 3 as
    // its base and adds more.
    QCOMPARE(m_model->home().snapshots, 3);
    QVERIFY(m_model->home().backups && m_model->home().backups->kind == BackupState::Kind::ready);
    screenshot(QStringLiteral("window-home"));
}

void Window::helpPage()
{
    // Help › Yestercopy Help, and Escape back.
    shortcut(Qt::Key_Question);
    // Control+? first switches the model flag, and the help page's item appears after. Each is
    // polled separately.
    QTRY_VERIFY(m_model->showHelp());
    QTRY_VERIFY(find(QStringLiteral("helpGettingBack")));
    screenshot(QStringLiteral("window-help"));
    // Escape without a modifier closes help, and the home screen's card shows again.
    shortcut(Qt::Key_Escape, Qt::NoModifier);
    QTRY_VERIFY(!m_model->showHelp());
    QTRY_VERIFY(find(QStringLiteral("backupCard")));
}

void Window::openPanelAndAboutPanel()
{
    // File › Open… shows the panel that takes a file or a folder; choosing one opens it.
    shortcut(Qt::Key_O);
    QFileDialog *panel = nullptr;
    // Polling activeModalWidget waits until the panel is up. Finding the child named fileNameEdit
    // below works with Qt's own widget dialog, not with a native one.
    QTRY_VERIFY((panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
    QCOMPARE(panel->labelText(QFileDialog::Accept), QStringLiteral("Show Versions"));
    // The user goes to the folder and types the item's name.
    panel->setDirectory(home(QStringLiteral("Documents")));
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(QStringLiteral("Notes.txt"));
    // Typing the name fills selectedFiles with the absolute path, which is checked before
    // accepting.
    QCOMPARE(panel->selectedFiles(), QStringList{home(QStringLiteral("Documents/Notes.txt"))});
    // The accept slot is invoked by name, as a press of the panel's button would.
    QMetaObject::invokeMethod(panel, "accept");
    QTRY_VERIFY(m_model->item() &&
                m_model->item()->url == home(QStringLiteral("Documents/Notes.txt")));
    QVERIFY(waitForScan(*m_model, 60'000));
    QTRY_VERIFY(find(QStringLiteral("closeItem")));
    // Closing the item returns to the home screen, so the About step and later slots start there.
    click(find(QStringLiteral("closeItem")));
    QTRY_VERIFY(!m_model->item());
    // Gives activation back to the main window after the modal panel, before the next panel or key
    // press.
    activateMainWindow();

    // The application menu's About panel, with its credits.
    QObject *about = m_window->findChild<QObject *>(QStringLiteral("about"));
    QVERIFY(about);
    QMetaObject::invokeMethod(about, "trigger");
    QQuickWindow *panelWindow = shownWindow(QStringLiteral("aboutWindow"));
    QVERIFY(panelWindow);
    screenshot(QStringLiteral("window-about"), panelWindow);
    panelWindow->close();
    activateMainWindow();
}

void Window::openPanelKeepsNameBytes()
{
    // The panel shows a Latin-1 "é" as U+FFFD; the item opened is the one with those bytes.
    const QString folder = home(QStringLiteral("Bytes"));
    // A lone 0xE9 byte is not valid UTF-8, so the panel lists this name with U+FFFD in place of
    // that byte.
    const QString latin = folder + u'/' + NativePath::decode("Caf\xe9.txt");
    const auto writeFile = [](const QString &path) {
        // Created through open(2) with the encoded bytes, so the name on disk has exactly those
        // bytes. The lambda is true only when both open and close succeed.
        const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT, 0644);
        return fd >= 0 && ::close(fd) == 0;
    };
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(latin));
    // Opens the panel, types the name as the panel shows it, accepts, and waits for the panel to
    // go. A failing QTRY_VERIFY inside the lambda returns only from the lambda.
    const auto choose = [&] {
        shortcut(Qt::Key_O);
        QFileDialog *panel = nullptr;
        QTRY_VERIFY((panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
        panel->setDirectory(folder);
        panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("Caf\uFFFD.txt"));
        QMetaObject::invokeMethod(panel, "accept");
        QTRY_VERIFY(!QApplication::activeModalWidget());
    };
    choose();
    QTRY_VERIFY(m_model->item());
    // Compared as encoded bytes, so the check holds only if the opened path names the file with
    // the 0xE9 byte.
    QCOMPARE(NativePath::encode(m_model->item()->url), NativePath::encode(latin));
    QVERIFY(waitForScan(*m_model, 60'000));
    m_model->closeItem();
    QTRY_VERIFY(!m_model->item());

    // Beside the name that reads alike, the panel cannot say which was meant: nothing opens.
    QVERIFY(writeFile(folder + u'/' + NativePath::decode("Caf\xef\xbf\xbd.txt")));
    choose();
    // A refusal gives no signal to poll for, so a fixed wait gives any opening time to happen
    // before the model is checked.
    QTest::qWait(500);
    QVERIFY(!m_model->item());
    activateMainWindow();
}

void Window::openPanelKeepsItsPrompt()
{
    shortcut(Qt::Key_O);
    QFileDialog *panel = nullptr;
    QTRY_VERIFY((panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
    auto *buttons = panel->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    // The Open-role button is the one that carries the "Show Versions" label. It is kept so its
    // text can be checked after each change of selection.
    QPushButton *confirm = buttons->button(QDialogButtonBox::Open);
    QVERIFY(confirm);
    // A failure leaves no panel holding the window for the tests after.
    const QPointer<QFileDialog> shown(panel);
    const auto closePanel = qScopeGuard([&] {
        if (shown && shown->isVisible())
            shown->reject();
    });
    QCOMPARE(confirm->text(), QStringLiteral("Show Versions"));
    panel->setDirectory(home({}));
    auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list);
    // Returns the first row under the list's root whose display text is exactly `name`. value(0)
    // gives an invalid index when nothing matches, which the poll below waits past while the
    // folder loads.
    const auto row = [&](const QString &name) {
        return list->model()
            ->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole, name, 1,
                    Qt::MatchExactly)
            .value(0);
    };
    QTRY_VERIFY(row(QStringLiteral("Recipes")).isValid());

    // A folder selected, by a click or by its typed name: the button still says what it does.
    list->setCurrentIndex(row(QStringLiteral("Recipes")));
    QTRY_COMPARE(panel->selectedFiles(), QStringList{home(QStringLiteral("Recipes"))});
    QTRY_COMPARE(confirm->text(), QStringLiteral("Show Versions"));
    QVERIFY(confirm->isEnabled());
    // Grabbed from the widget itself, since the panel is a window apart from m_window.
    QVERIFY(panel->grab().save(
        QDir(ViewTestKit::screensFolder()).filePath(QStringLiteral("open-panel-folder.png"))));
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    name->setText(QStringLiteral("Documents"));
    QTRY_COMPARE(confirm->text(), QStringLiteral("Show Versions"));

    // A double click goes into the folder; the panel stays.
    const QRect documents = list->visualRect(row(QStringLiteral("Documents")));
    QVERIFY(documents.isValid());
    // The single click selects the row first. The double click then goes into the folder instead
    // of choosing it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, documents.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, documents.center());
    QTRY_COMPARE(QDir(panel->directory()).absolutePath(), home(QStringLiteral("Documents")));
    QVERIFY(panel->isVisible());
    QTRY_COMPARE(confirm->text(), QStringLiteral("Show Versions"));

    // The button chooses the selected folder.
    panel->setDirectory(home({}));
    name->setText(QStringLiteral("Recipes"));
    QTRY_COMPARE(confirm->text(), QStringLiteral("Show Versions"));
    // With Recipes typed in the home folder, a click on the button opens that folder as the item.
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY(m_model->item() && m_model->item()->url == home(QStringLiteral("Recipes")));
    QVERIFY(waitForScan(*m_model, 60'000));
    m_model->closeItem();
    QTRY_VERIFY(!m_model->item());
    activateMainWindow();
}

void Window::dropOpensOnlyAFirstLocalFile_data()
{
    // The urls of a row are dropped together. `opened` is the item expected afterwards, and
    // `message` the toast text expected, empty for none. A leading HOME/ is replaced by the demo
    // home in the slot.
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("message");

    // A remote URL is refused without a message and opens nothing.
    QTest::newRow("not a file: refused")
        << QList<QUrl>{QUrl("https://example.org/a.txt")} << QString() << QString();
    // Only the first URL is used: Recipes opens and Notes.txt does not.
    QTest::newRow("several: the first")
        << QList<QUrl>{QUrl::fromLocalFile("HOME/Recipes"),
                       QUrl::fromLocalFile("HOME/Documents/Notes.txt")}
        << "HOME/Recipes" << QString();
    // Rows run in order on one app, so Recipes from the previous row is still open. A path that
    // cannot be located keeps it and shows the model's message instead. U+2068 and U+2069 isolate
    // the file name for bidirectional text.
    QTest::newRow("cannot be located: the model's message")
        << QList<QUrl>{QUrl::fromLocalFile("/no/such/folder/x.txt")} << "HOME/Recipes"
        << "Yestercopy can't read the drive “\u2068x.txt\u2069” is on.";
}

void Window::dropOpensOnlyAFirstLocalFile()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    // Only local-file URLs carry the HOME/ prefix. The remote URL is left as it is.
    for (QUrl &url : urls) {
        if (url.isLocalFile())
            url = QUrl::fromLocalFile(url.toLocalFile().replace(u"HOME/"_qs, home({})));
    }
    opened.replace(u"HOME/"_qs, home({}));
    drop(urls);
    // A short pause lets a refused drop settle, since there would be no change to poll for.
    QTest::qWait(100);
    if (opened.isEmpty()) {
        QVERIFY(!m_model->item());
    } else {
        QTRY_VERIFY(m_model->item());
        QCOMPARE(m_model->item()->url, opened);
    }
    if (!message.isEmpty()) {
        QVERIFY(m_model->toast());
        QCOMPARE(m_model->toast()->text, message);
        // Waits for the scan of the still-open item to end before the screenshot is taken.
        QVERIFY(waitForScan(*m_model, 60'000));
        screenshot(QStringLiteral("window-error-message"));
    }
}

void Window::laterLaunchOpensInThisWindow()
{
    // A second start of the program hands its item to this window and ends.
    QProcess later;
    // ForwardedChannels sends the second instance's output to this test's own stdout and stderr.
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(appProgram, {home(QStringLiteral("Documents/Notes.txt"))});
    // Polled with qWaitFor rather than waitForFinished, so this process keeps handling events
    // while its window receives the item.
    QVERIFY(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30'000));
    // Exit code 0 means the item was handed over and the second instance ended.
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY(m_model->item() &&
                m_model->item()->url == home(QStringLiteral("Documents/Notes.txt")));
}

void Window::laterLaunchWithNothingUsableSaysSo()
{
    // The file manager's action with nothing chosen: the window says why, as the launch has
    // no terminal to say it on.
    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    // --service with no item to go with it. The second instance exits with 1, and the message
    // appears in the running window instead.
    later.start(appProgram, {QStringLiteral("--service")});
    QVERIFY(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30'000));
    QCOMPARE(later.exitCode(), 1);
    QTRY_VERIFY(m_model->toast() && m_model->toast()->isError &&
                m_model->toast()->text == u"Choose a file or folder in Finder first."_qs);
    screenshot(QStringLiteral("window-nothing-usable-handed-over"));
    // Clears the message, so slots that check for no toast start clean.
    m_model->setToast(std::nullopt);
}

void Window::textComparisonAndQuickLook()
{
    QVERIFY(openAndCompare(home(QStringLiteral("Documents/Notes.txt"))));
    // Notes.txt is a text file, so its detail carries a textDiff.
    QVERIFY(m_model->detail()->textDiff);
    QTRY_VERIFY(find(QStringLiteral("changesTab")));
    screenshot(QStringLiteral("window-versions-file"));

    // Versions › Quick Look opens the preview window; closing it clears the model's field.
    shortcut(Qt::Key_Y);
    QTRY_VERIFY(m_model->quickLookURL());
    QQuickWindow *quickLook = shownWindow(QStringLiteral("quickLookWindow"));
    QVERIFY(quickLook);
    screenshot(QStringLiteral("window-quick-look"), quickLook);
    quickLook->close();
    QTRY_VERIFY(!m_model->quickLookURL());
    activateMainWindow();
}

void Window::showInFinderSaysWhenNothingShowsIt()
{
    // No file manager answers: the version's folder goes to the desktop's opener.
    const std::optional<QString> location = m_model->selectedVersion()->location;
    QVERIFY(location);
    // The one call the opener is expected to record: the version's parent folder as a fully
    // encoded file URL.
    const QStringList folder{
        fileUrl(QFileInfo(*location).absolutePath()).toString(QUrl::FullyEncoded)};
    // Cleared first, so has_value below can only see a message caused by this click.
    m_model->setToast(std::nullopt);
    {
        // Built with 3, this opener leads to the error message checked below. The one built with 0
        // further down leads to no message.
        ViewTestKit::StandInOpener opener(3);
        click(find(QStringLiteral("showInFinder")));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->toast().has_value(), 60'000);
        QVERIFY(m_model->toast()->isError);
        QCOMPARE(m_model->toast()->text,
                 QStringLiteral("Yestercopy couldn't show the item in a file manager."));
        QCOMPARE(opener.opened(), folder);
        QTRY_VERIFY(find(QStringLiteral("toastText")));
        screenshot(QStringLiteral("window-show-in-finder-failed"));
    }

    // Where the opener shows it, nothing more is said.
    m_model->setToast(std::nullopt);
    ViewTestKit::StandInOpener opener(0);
    click(find(QStringLiteral("showInFinder")));
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened(), folder, 60'000);
    // A message could still arrive late, so a fixed wait comes before checking that none is shown.
    QTest::qWait(500);
    QVERIFY(!m_model->toast().has_value());
}

void Window::newestVersionsInSightWhenAnItemOpens_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("item"); // in the demo user's home
    QTest::addColumn<int>("snapshots"); // local snapshots, the demo's 3 or more

    // The window's default size and its minimum, both checked in initTestCase.
    for (const QSize size : {QSize(1080, 700), QSize(860, 560)}) {
        const QString at = QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable("Documents" + at)) << size << "Documents" << 3;
        // Documents again while it is still the open item, so dropping the same item a second time
        // is held to the same rule.
        QTest::newRow(qPrintable("Documents again" + at)) << size << "Documents" << 3;
        QTest::newRow(qPrintable("home folder" + at)) << size << "" << 3;
        QTest::newRow(qPrintable("Notes.txt" + at)) << size << "Documents/Notes.txt" << 3;
        // More snapshots than the list has room for above the selected backup.
        QTest::newRow(qPrintable("17 snapshots" + at)) << size << "Documents" << 17;
        QTest::newRow(qPrintable("24 snapshots, hourly" + at)) << size << "Documents" << 24;
    }
}

void Window::newestVersionsInSightWhenAnItemOpens()
{
    QFETCH(QSize, size);
    QFETCH(QString, item);
    QFETCH(int, snapshots);
    // The starting size is restored at the end for the slots that follow.
    const QSize before = m_window->size();
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    // The snapshots beyond the demo's, each hour of the last day, are taken away afterwards.
    QStringList added;
    const auto removeAdded = qScopeGuard([&] {
        for (const QString &folder : added)
            QDir(folder).removeRecursively();
    });
    const QString snapshotFolder = m_root + QStringLiteral("/.snapshots/Macintosh HD/");
    // Adds one folder per hour back from now until the folder holds `snapshots` entries. For the
    // demo's 3 the body never runs. For 17 it makes 14 folders, for hours 1 to 14, unless a name
    // is already taken.
    for (int hour = 1; QDir(snapshotFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <
                       snapshots;
         ++hour) {
        // Named from the local time `hour` hours ago plus 1234 seconds, to the second. An existing
        // name is skipped, and the loop tries the next hour.
        const QString name = QStringLiteral("com.apple.TimeMachine.%1.local")
                                 .arg(QDateTime::currentDateTime()
                                          .addSecs(-3600 * hour + 1234)
                                          .toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
        if (QFileInfo::exists(snapshotFolder + name))
            continue;
        // Each added snapshot contains the demo user's Documents path, so it holds a version of
        // Documents.
        QVERIFY(QDir().mkpath(snapshotFolder + name + QStringLiteral("/Users/demo/Documents")));
        added.append(snapshotFolder + name);
    }
    // An empty item means the home folder itself, at the root's Users/demo.
    const QString path = item.isEmpty() ? m_root + QStringLiteral("/Users/demo") : home(item);
    QVERIFY(openAndCompare(path));
    QTRY_VERIFY(find(QStringLiteral("versionRows")));
    QQuickItem *list = find(QStringLiteral("versionRows"));
    // The newest versions are local snapshots, above the backup the model selects.
    QCOMPARE(m_model->scan()->snapshotVersions().size(), snapshots);
    QVERIFY(m_model->selectedVersion() && !m_model->selectedVersion()->isSnapshot());
    QVERIFY(m_model->scan()->versions.first().isSnapshot());
    // For example, "window-opened-Documents-17-snapshots-860x560". The snapshot count is added
    // only above the demo's 3.
    screenshot(QStringLiteral("window-opened-%1%2-%3x%4")
                   .arg(item.isEmpty() ? QStringLiteral("home") : QFileInfo(item).fileName())
                   .arg(snapshots > 3 ? QStringLiteral("-%1-snapshots").arg(snapshots)
                                      : QString())
                   .arg(size.width())
                   .arg(size.height()));

    // The list shows its top, the newest row whole, and the selected one too when it fits
    // below; where it does not, the detail pane shows the selected version.
    QVERIFY2(list->property("atYBeginning").toBool(),
             qPrintable(list->property("contentY").toString()));
    // The list's box in scene coordinates. A row is in sight when its own box lies inside this
    // one.
    const QRectF box = ViewTestKit::ViewWindow::sceneBox(list);
    // Scene box of the delegate at `row`. It is empty when itemAtIndex returns null, as ListView
    // does for a row whose delegate is not created.
    const auto rowBox = [&](int row) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                  Q_ARG(int, row));
        return entry ? ViewTestKit::ViewWindow::sceneBox(entry) : QRectF();
    };
    QVERIFY(box.contains(rowBox(0)));
    const int selected = m_model->versions()->selectedRow();
    // Snapshot rows come first, so the selected backup sits at row `snapshots`: row 3 with the
    // demo's three, row 17 with 17.
    QCOMPARE(selected, snapshots);
    // With three snapshot rows the backup still fits below them. With 17 or 24 it lies out of
    // sight.
    if (snapshots == 3)
        QVERIFY(box.contains(rowBox(selected)));
    else
        QVERIFY(!box.contains(rowBox(selected)));
    QVERIFY(m_model->detail() && m_model->detail()->versionID == m_model->selection());

    // The next selection is brought into view.
    QVERIFY(list->hasActiveFocus());
    shortcut(Qt::Key_Down, Qt::NoModifier);
    QTRY_COMPARE(m_model->versions()->selectedRow(), selected + 1);
    // The new selection is scrolled into view even when the old one was out of sight.
    QTRY_VERIFY(box.contains(rowBox(selected + 1)));
    QVERIFY(waitForDetail(*m_model));
    m_window->resize(before);
    QTRY_COMPARE(m_window->size(), before);
}

void Window::versionListTakesTheKeyboard()
{
    // The item opens with the keyboard on its version list: the arrow keys step through the
    // versions at once.
    m_model->closeItem();
    QTRY_VERIFY(find(QStringLiteral("backupCard")));
    QVERIFY(openAndCompare(home(QStringLiteral("Documents/Notes.txt"))));
    QTRY_VERIFY(find(QStringLiteral("versionRows")));
    QQuickItem *list = find(QStringLiteral("versionRows"));
    QTRY_VERIFY(list->hasActiveFocus());
    const std::optional<QString> first = m_model->selection();
    QVERIFY(first);
    shortcut(Qt::Key_Down, Qt::NoModifier);
    // Down changes the selection, and Up brings back the first one.
    QTRY_VERIFY(m_model->selection() != first);
    shortcut(Qt::Key_Up, Qt::NoModifier);
    QTRY_COMPARE(m_model->selection(), first);
    QVERIFY(waitForDetail(*m_model));
}

void Window::focusMarksAndTabOrder()
{
    const QString notes = home(QStringLiteral("Documents/Notes.txt"));
    // Opens Notes.txt only when it is not already the item.
    if (!m_model->item() || m_model->item()->url != notes)
        QVERIFY(openAndCompare(notes));
    QTRY_VERIFY(find(QStringLiteral("versionRows")));
    QQuickItem *list = find(QStringLiteral("versionRows"));
    QTRY_VERIFY(list->hasActiveFocus());
    // The focus ring shown inside `item`, if any.
    const auto ringOf = [](QQuickItem *item, const QString &name) {
        return ViewTestKit::itemsWhere(item, [&](QQuickItem *ring) {
                   return ring->objectName() == name && ViewTestKit::isShown(ring);
               }).value(0);
    };
    // The focus rings shown on buttons and on the version list (the comparison's listing draws
    // its own edge).
    const auto rings = [&] {
        qsizetype count = findAll(QStringLiteral("rowFocusRing")).size() +
                          findAll(QStringLiteral("listFocusRing")).size();
        // A plain focusRing counts only when its parent is a button, so rings on other items are
        // left out of the count.
        for (QQuickItem *ring : findAll(QStringLiteral("focusRing")))
            count += ring->parentItem()->inherits("QQuickAbstractButton") ? 1 : 0;
        return count;
    };
    // The ring on the selected row, where the arrow keys start, and no other.
    const auto listMarked = [&] {
        QQuickItem *ring = find(QStringLiteral("rowFocusRing"));
        return ring && rings() == 1 && ring->parentItem()->property("selected").toBool();
    };
    QTRY_VERIFY(listMarked());
    screenshot(QStringLiteral("window-focus-version-list"));

    // Tab goes through the page as it reads, round to the list again: the header's buttons
    // come between the comparison's listing and the list. Each stop is ringed.
    const QStringList expected{
        QStringLiteral("hideRepeats"),    QStringLiteral("restoreCopy"),
        QStringLiteral("replaceCurrent"), QStringLiteral("quickLook"),
        QStringLiteral("showInFinder"),   QStringLiteral("changesTab"),
        QStringLiteral("previewTab"),     QStringLiteral("diffView"),
        QStringLiteral("checkAgain"),     QStringLiteral("otherItem"),
        QStringLiteral("closeItem")};
    QStringList stops;
    // One Tab per expected stop. Each stop's objectName is recorded and the whole sequence is
    // compared afterwards, so a wrong order shows in full.
    for (int tab = 0; tab < expected.size(); ++tab) {
        shortcut(Qt::Key_Tab, Qt::NoModifier);
        // Read straight after the key click, which QTest delivers before returning.
        QQuickItem *focused = m_window->activeFocusItem();
        QVERIFY(focused);
        stops.append(focused->objectName());
        if (focused->objectName() == u"restoreCopy" || focused->objectName() == u"checkAgain") {
            // A ring of its own, outside the button, with the window between.
            QQuickItem *ring = ringOf(focused, QStringLiteral("focusRing"));
            QVERIFY2(ring && rings() == 1, qPrintable(focused->objectName()));
            const QRectF button = ViewTestKit::ViewWindow::sceneBox(focused);
            const QRectF around = ViewTestKit::ViewWindow::sceneBox(ring);
            // The ring must enclose the button and reach more than 2 px past its left and bottom
            // edges.
            QVERIFY(around.contains(button) && around.left() < button.left() - 2 &&
                    around.bottom() > button.bottom() + 2);
            screenshot(QStringLiteral("window-focus-") + focused->objectName());
        }
    }
    QCOMPARE(stops, expected);
    // The twelfth Tab wraps round to the list.
    shortcut(Qt::Key_Tab, Qt::NoModifier);
    QTRY_VERIFY(list->hasActiveFocus());
    QTRY_VERIFY(listMarked());
    screenshot(QStringLiteral("window-focus-version-list-again"));
    // Back from the list, Shift+Tab comes to the header's last button.
    shortcut(Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_COMPARE(m_window->activeFocusItem()->objectName(), QStringLiteral("closeItem"));
    shortcut(Qt::Key_Tab, Qt::NoModifier);
    QTRY_VERIFY(list->hasActiveFocus());
}

void Window::restoreACopyAndUndoFromTheBar()
{
    const QString notes = home(QStringLiteral("Documents/Notes.txt"));
    const QByteArray before = contents(notes);
    // Versions › Restore a Copy.
    shortcut(Qt::Key_R);
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(m_model->undoStack().size(), 1);
    const QString copy = m_model->undoStack().last().restored;
    QCOMPARE(contents(copy), contents(*m_model->selectedVersion()->location));
    // The original is untouched by a copy restore.
    QCOMPARE(contents(notes), before);
    QTRY_VERIFY(find(QStringLiteral("toastUndo")));
    screenshot(QStringLiteral("window-message-bar-undo"));

    // Undo in the message bar: the copy goes to the Trash.
    click(find(QStringLiteral("toastUndo")));
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(!QFileInfo::exists(copy));
    // Finding the copy's name in the Trash shows it was moved there, not deleted.
    QVERIFY(trashed().contains(QFileInfo(copy).fileName()));
    QVERIFY(m_model->undoStack().isEmpty());
}

void Window::replaceThroughTheConfirmation_data()
{
    // 0 means a click on Replace. Any other value is the key pressed.
    QTest::addColumn<int>("key");

    // A click on Replace, or Return or Enter, which press the default button.
    QTest::newRow("click") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void Window::replaceThroughTheConfirmation()
{
    QFETCH(int, key);
    const QString notes = home(QStringLiteral("Documents/Notes.txt"));
    const QByteArray before = contents(notes);
    const QByteArray version = contents(*m_model->selectedVersion()->location);
    // The version must differ from the current file, or a replace could not be seen in the
    // contents.
    QVERIFY(before != version);
    // Versions › Replace Current… asks first.
    shortcut(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(find(QStringLiteral("replaceButton")));
    QCOMPARE(find(QStringLiteral("replaceTitle"))->property("text").toString(),
             QStringLiteral("Replace “\u2068Notes.txt\u2069” with this version?"));
    // Screenshots are taken only in the click row, at the minimum and a larger size, and the size
    // is put back after.
    if (key == 0) {
        const QSize size = m_window->size();
        for (const QSize &shown : {QSize(860, 560), QSize(1280, 800)}) {
            m_window->resize(shown);
            QTRY_COMPARE(m_window->size(), shown);
            screenshot(QStringLiteral("window-replace-confirmation-%1x%2")
                           .arg(shown.width())
                           .arg(shown.height()));
        }
        m_window->resize(size);
    }
    if (key == 0)
        click(find(QStringLiteral("replaceButton")));
    else
        shortcut(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // The confirmation closes first. The replace itself is done once the model is idle.
    QTRY_VERIFY(!m_model->confirmReplace());
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(contents(notes), version);
    // The replaced original is in the Trash under its own name.
    QVERIFY(trashed().contains(QStringLiteral("Notes.txt")));
    QCOMPARE(
        m_model->toast()->text,
        QStringLiteral("Replaced “\u2068Notes.txt\u2069”. The one it replaced is in the Trash."));

    // Edit › Undo puts the original back from the Trash.
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(contents(notes), before);
    QCOMPARE(m_model->toast()->text,
             QStringLiteral("Put the original “\u2068Notes.txt\u2069” back."));
}

void Window::confirmationKeys_data()
{
    QTest::addColumn<int>("tabs"); // presses of Tab after the confirmation shows
    QTest::addColumn<int>("key");
    // One of nothing, copy or replace: what the focused button should have done.
    QTest::addColumn<QString>("outcome");

    // Tab goes through the buttons as they read, left to right; Return and Enter press the
    // focused one.
    QTest::newRow("Cancel, Return") << 1 << int(Qt::Key_Return) << "nothing";
    QTest::newRow("Restore a Copy Instead, Return") << 2 << int(Qt::Key_Return) << "copy";
    QTest::newRow("Restore a Copy Instead, Enter") << 2 << int(Qt::Key_Enter) << "copy";
    QTest::newRow("Replace, Return") << 3 << int(Qt::Key_Return) << "replace";
    // The fourth Tab wraps back to Cancel.
    QTest::newRow("round to Cancel, Enter") << 4 << int(Qt::Key_Enter) << "nothing";
}

void Window::confirmationKeys()
{
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    const QString notes = home(QStringLiteral("Documents/Notes.txt"));
    if (!m_model->item() || m_model->item()->url != notes)
        QVERIFY(openAndCompare(notes));
    const QByteArray before = contents(notes);
    const QByteArray version = contents(*m_model->selectedVersion()->location);
    const QStringList trashedBefore = trashed();
    // Each row starts with no undo record. The previous slot and the copy and replace rows end
    // with an Undo.
    QVERIFY(m_model->undoStack().isEmpty());

    shortcut(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(find(QStringLiteral("replaceButton")));
    const QList<QQuickItem *> buttons{find(QStringLiteral("cancelButton")),
                                      find(QStringLiteral("restoreInsteadButton")),
                                      find(QStringLiteral("replaceButton"))};
    // No button holds focus when the confirmation appears, so the first Tab gives it to Cancel.
    for (QQuickItem *button : buttons)
        QVERIFY(button && !button->hasActiveFocus());
    // The buttons read left to right as Cancel, Restore a Copy Instead, Replace.
    QVERIFY(buttons[0]->mapToScene({}).x() < buttons[1]->mapToScene({}).x());
    QVERIFY(buttons[1]->mapToScene({}).x() < buttons[2]->mapToScene({}).x());
    // Which buttons show the focus ring: none until Tab comes, then the focused one alone.
    const auto ringed = [&] {
        QList<bool> shown;
        for (QQuickItem *button : buttons)
            shown.append(!ViewTestKit::itemsWhere(button, [](QQuickItem *item) {
                               return item->objectName() == u"focusRing" &&
                                      ViewTestKit::isShown(item);
                           }).isEmpty());
        return shown;
    };
    QCOMPARE(ringed(), (QList<bool>{false, false, false}));
    for (int tab = 1; tab <= tabs; ++tab) {
        shortcut(Qt::Key_Tab, Qt::NoModifier);
        // Tab number n focuses button (n - 1) % 3. With tabs = 4 the last press gives (4 - 1) % 3
        // = 0, Cancel again.
        QTRY_VERIFY2(buttons[(tab - 1) % 3]->hasActiveFocus(), qPrintable(QString::number(tab)));
        QList<bool> expected{false, false, false};
        expected[(tab - 1) % 3] = true;
        QTRY_COMPARE(ringed(), expected);
    }
    // No screenshot for the wrap-around row, which would repeat the Cancel one. names[tabs - 1]
    // picks the file name.
    if (tabs <= 3) {
        const QStringList names{QStringLiteral("cancel"), QStringLiteral("restore-instead"),
                                QStringLiteral("replace")};
        screenshot(QStringLiteral("window-replace-confirmation-%1-focused").arg(names[tabs - 1]));
    }
    // Return or Enter presses the focused button, whichever it is.
    shortcut(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(!m_model->confirmReplace());
    QVERIFY(waitUntilIdle(*m_model));

    // Cancel leaves the file, the undo stack and the Trash as they were.
    if (outcome == u"nothing") {
        QVERIFY(m_model->undoStack().isEmpty());
        QCOMPARE(contents(notes), before);
        QCOMPARE(trashed(), trashedBefore);
        return;
    }
    QCOMPARE(m_model->undoStack().size(), 1);
    const RestoreRecord record = m_model->undoStack().last();
    // The record's kind tells a copy from a replace. In both cases `restored` holds the version's
    // contents.
    QCOMPARE(record.kind,
             outcome == u"copy" ? RestoreRecord::Kind::copy : RestoreRecord::Kind::replace);
    QCOMPARE(contents(notes), outcome == u"copy" ? before : version);
    QCOMPARE(contents(record.restored), version);
    // Undo brings back the starting state for the next row.
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(m_model->undoStack().isEmpty());
    QCOMPARE(contents(notes), before);
}

void Window::undoSaysWhatItDidOnEveryPage()
{
    const QString notes = home(QStringLiteral("Documents/Notes.txt"));
    // The message in the window's bar: its text, whether it shows the error's symbol, and the
    // buttons shown.
    const auto shownMessage = [&] {
        QQuickItem *text = find(QStringLiteral("toastText"));
        if (!text)
            return QString();
        QStringList buttons;
        // Each button is listed, in a fixed order, only when find locates it, so the expected
        // string fixes exactly which buttons show.
        for (const char *name : {"toastShowInFinder", "toastUndo", "toastDismiss"}) {
            if (find(QString::fromLatin1(name)))
                buttons.append(QString::fromLatin1(name));
        }
        // Joined as symbol, text and the comma-separated buttons, e.g. "checkmark.circle.fill
        // Moved “…” to the Trash. toastDismiss".
        return find(QStringLiteral("toastSymbol"))->property("symbol").toString() + u' ' +
               text->property("text").toString() + u' ' + buttons.join(u',');
    };
    // Opens Notes.txt if needed, restores a copy with Control+R and clicks back to the home
    // screen.
    const auto restoreThenClose = [&] {
        if (!m_model->item() || m_model->item()->url != notes)
            QVERIFY(openAndCompare(notes));
        shortcut(Qt::Key_R);
        QVERIFY(waitUntilIdle(*m_model));
        QVERIFY(!m_model->undoStack().isEmpty());
        click(find(QStringLiteral("closeItem")));
        QTRY_VERIFY(find(QStringLiteral("backupCard")));
    };

    // A restore, then back to the home screen: the restore's message stays in sight there.
    restoreThenClose();
    const QString copy = m_model->undoStack().last().restored;
    const QString copyName = QFileInfo(copy).fileName();
    QTRY_COMPARE(shownMessage(),
                 QStringLiteral("checkmark.circle.fill Restored “\u2068%1\u2069” next to the "
                                "original. toastShowInFinder,toastUndo,toastDismiss")
                     .arg(copyName));
    screenshot(QStringLiteral("window-home-restore-message"));

    // Edit › Undo from the home screen says that the copy went to the Trash.
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(trashed().contains(copyName));
    QTRY_COMPARE(shownMessage(),
                 QStringLiteral("checkmark.circle.fill Moved “\u2068%1\u2069” to the Trash. "
                                "toastDismiss")
                     .arg(copyName));
    // The Undo ran without leaving the home screen.
    QVERIFY(find(QStringLiteral("backupCard")));
    screenshot(QStringLiteral("window-home-undo-done"));
    // Dismissing removes the bar and clears the model's toast.
    click(find(QStringLiteral("toastDismiss")));
    QTRY_VERIFY(!find(QStringLiteral("toastBar")));
    QVERIFY(!m_model->toast());

    // The restored copy deleted meanwhile: Undo fails, and the window says why.
    restoreThenClose();
    const QString deleted = m_model->undoStack().last().restored;
    // The copy is removed outright, so Undo has nothing to move to the Trash.
    QVERIFY(QFile::remove(deleted));
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(m_model->toast() && m_model->toast()->isError);
    // The record is dropped even though the Undo failed.
    QVERIFY(m_model->undoStack().isEmpty());
    // The failure text comes from the model. Only the error symbol and the single Dismiss button
    // are fixed here.
    const QString failure = QStringLiteral("exclamationmark.triangle.fill ") +
                            m_model->toast()->text + QStringLiteral(" toastDismiss");
    QTRY_COMPARE(shownMessage(), failure);
    QVERIFY(find(QStringLiteral("backupCard")));
    screenshot(QStringLiteral("window-home-undo-failed"));

    // The help page shows the same message, at the smallest window too.
    shortcut(Qt::Key_Question);
    QTRY_VERIFY(find(QStringLiteral("helpGettingBack")));
    QTRY_COMPARE(shownMessage(), failure);
    const QSize size = m_window->size();
    // At the minimum size the bar must still reach the window's bottom edge.
    m_window->resize(m_window->minimumSize());
    QTRY_COMPARE(m_window->size(), m_window->minimumSize());
    QQuickItem *bar = find(QStringLiteral("toastBar"));
    QVERIFY(bar);
    QTRY_COMPARE(ViewTestKit::ViewWindow::sceneBox(bar).bottom(), qreal(m_window->height()));
    screenshot(QStringLiteral("window-help-undo-failed-860x560"));
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    shortcut(Qt::Key_Escape, Qt::NoModifier);
    QTRY_VERIFY(!m_model->showHelp());
    // Leaves no message for the slots after.
    m_model->setToast(std::nullopt);
    QTRY_VERIFY(!find(QStringLiteral("toastBar")));
}

void Window::confirmationForAGoneItem()
{
    // A file deleted since its last backups: Replace Current… puts the version back.
    const QString plan = home(QStringLiteral("Documents/Old plan.txt"));
    // The demo has backups of this file but nothing at its path.
    QVERIFY(!QFileInfo::exists(plan));
    QVERIFY(openAndCompare(plan));
    // No current version, as the scan found nothing at the path.
    QVERIFY(!m_model->scan()->current);
    const Version version = *m_model->selectedVersion();
    shortcut(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(find(QStringLiteral("replaceMessage")));
    // The message names the selected version's date in the form Formats::formatVersionDate gives.
    QCOMPARE(find(QStringLiteral("replaceMessage"))->property("text").toString(),
             QStringLiteral("Nothing is there now, so the copy from %1 is put back in its place. "
                            "Edit › Undo moves it to the Trash.")
                 .arg(Formats::formatVersionDate(version.date())));
    screenshot(QStringLiteral("window-replace-confirmation-gone-item"));
    // Return presses the default button, which puts the version back.
    shortcut(Qt::Key_Return, Qt::NoModifier);
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(contents(plan), contents(*version.location));
    QCOMPARE(m_model->toast()->text, QStringLiteral("Put “\u2068Old plan.txt\u2069” back."));

    // Undo takes it away again, and says where it went.
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(!QFileInfo::exists(plan));
    QVERIFY(trashed().contains(QStringLiteral("Old plan.txt")));
    QCOMPARE(m_model->toast()->text,
             QStringLiteral("Moved “\u2068Old plan.txt\u2069” to the Trash."));
    screenshot(QStringLiteral("window-put-back-undone"));
}

void Window::laterLaunchDismissesTheConfirmation()
{
    // Asked to replace Notes.txt, the user hands another item over before answering.
    QVERIFY(openAndCompare(home(QStringLiteral("Documents/Notes.txt"))));
    const QString toDo = home(QStringLiteral("To do.txt"));
    const QByteArray before = contents(toDo);
    shortcut(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(find(QStringLiteral("replaceButton")));
    // The button is kept so its signal can be emitted after the confirmation is gone.
    QQuickItem *replace = find(QStringLiteral("replaceButton"));

    QProcess later;
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(appProgram, {toDo});
    QVERIFY(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30'000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY(m_model->item() && m_model->item()->url == toDo);
    // Handing over a new item closes the confirmation without an answer.
    QVERIFY(!m_model->confirmReplace());
    QTRY_VERIFY(!find(QStringLiteral("replaceButton")));

    // A click on its way acts on nothing: the item it named is no longer open.
    QMetaObject::invokeMethod(replace, "clicked");
    // Both the scan of To do.txt and any work the signal started end before the checks.
    QVERIFY(waitForScan(*m_model, 60'000));
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(contents(toDo), before);
    QVERIFY(!trashed().contains(QStringLiteral("To do.txt")));
    QVERIFY(m_model->undoStack().isEmpty());
}

void Window::folderChangesPutBack()
{
    QVERIFY(openAndCompare(home(QStringLiteral("Recipes"))));
    // Recipes is a folder, so its detail carries a folderDiff, which here must list at least one
    // deleted entry.
    QVERIFY(m_model->detail()->folderDiff);
    QVERIFY(!m_model->detail()->folderDiff->deleted.isEmpty());
    const QString name = m_model->detail()->folderDiff->deleted.first().name;
    QTRY_VERIFY(find(QStringLiteral("entryRestore")));
    screenshot(QStringLiteral("window-versions-folder"));
    // The entry is absent before the Put Back, so its reappearance shows the Put Back worked.
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("Recipes/") + name)));
    // The first entry button of the list is the first deleted entry's Put Back.
    click(find(QStringLiteral("entryRestore")));
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(QFileInfo::exists(home(QStringLiteral("Recipes/") + name)));
    QCOMPARE(m_model->toast()->text, QStringLiteral("Put “\u2068%1\u2069” back.").arg(name));

    // Undo moves the entry that was put back to the Trash again.
    shortcut(Qt::Key_Z);
    QVERIFY(waitUntilIdle(*m_model));
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("Recipes/") + name)));
    QVERIFY(trashed().contains(name));
    QCOMPARE(m_model->toast()->text,
             QStringLiteral("Moved “\u2068%1\u2069” to the Trash.").arg(name));
}

void Window::smallestWindow()
{
    // The open folder at the window's smallest size: every action stays inside the window.
    const QSize size = m_window->size();
    m_window->resize(m_window->minimumSize());
    // Only the width is polled, and the pause after it lets the layout follow the new width.
    QTRY_COMPARE(m_window->width(), m_window->minimumWidth());
    QTest::qWait(100);
    for (const QString &name : {QStringLiteral("showInFinder"), QStringLiteral("entryVersions"),
                                QStringLiteral("closeItem")}) {
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable(name));
        // Each button's right edge must not pass the window's width.
        QVERIFY2(ViewTestKit::ViewWindow::sceneBox(item).right() <= m_window->width(),
                 qPrintable(name));
    }
    screenshot(QStringLiteral("window-smallest"));
    m_window->resize(size);
}

void Window::localSnapshotAndQuit()
{
    QVERIFY(openAndCompare(home(QStringLiteral("Documents/Notes.txt"))));
    // The first snapshot version. Selecting it makes the model mount that snapshot, which
    // waitForMounts waits for.
    const QString snapshot = m_model->scan()->snapshotVersions().first().id();
    m_model->setSelection(snapshot);
    QVERIFY(waitForMounts(*m_model, 30'000));
    // Without root the mount is refused. The slot checks for the error message and skips the rest.
    if (::geteuid() != 0) {
        // The simulated mount tool refuses, as the real one does without the right.
        QVERIFY(m_model->toast() && m_model->toast()->isError);
        QSKIP("Mounting a snapshot needs root");
    }
    QVERIFY(m_model->mounts().contains(snapshot));
    // The folder the snapshot is mounted on, checked against /proc/self/mountinfo.
    const QString folder = m_model->mounts().value(snapshot);
    QVERIFY(isMountPoint(folder));
    QVERIFY(waitForDetail(*m_model));
    screenshot(QStringLiteral("window-versions-snapshot"));

    // Quitting unmounts what this run mounted.
    m_demo.app()->delegate()->willTerminate();
    QVERIFY(!isMountPoint(folder));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(m_model->mounts().isEmpty());
}

// Runs the Window slots in declaration order. The file-dialog slots need the widget application
// that QApplication provides.
QTEST_MAIN(Window)
#include "tst_window.moc"
