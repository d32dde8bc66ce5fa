/*
 * Tests the home screen against a demo system that makeDemoSystem builds inside a temporary tree,
 * with HOME pointed at the demo user's folder so the snapshots counted are the demo volume's.
 * Before a model refresh, setSystem writes the simulated state file and either creates the privacy
 * folder or blocks it with a plain file. demoModel gives each slot a fresh model whose scanner
 * uses a SystemRunner in the system time zone. The slots check the status lines and tints for each
 * state, the backup card alone with JS values, the Finder card's Markdown, the drop zone's colours
 * and dashes, the Choose panel and its shortcut, and the settings button's failure toasts.
 * initTestCase must run first; cleanupTestCase points HOME back at the isolated home.
 */
#include "ModelTestKit.h"
#include "ViewKit.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

// The demo tool's path comes from the YC_DEMO build macro and is handed to makeDemoSystem.
const QString demoTool = QStringLiteral(YC_DEMO);

// The tints the cards use, by the names the rows give them.
QColor namedTint(const QString &name)
{
    // Not a tint name: black at 55% alpha, the same colour finderCard expects for the quieter
    // Finder text.
    if (name == u"secondary")
        return QColor::fromRgbF(0, 0, 0, 0.55f);
    return ViewKit::tint(name);
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    // An item without an accessible interface gives an empty name, so the comparison fails instead
    // of dereferencing null.
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

/// The home screen on the demo system in each Time Machine state, and on plain values.
class HomeViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void states_data();
    void states();
    void statusLine_data();
    void statusLine();
    void finderCard();
    void dropTargeted();
    void choose();
    void privacySettings();

private:
    // Writes the simulated Time Machine state and grants or withholds Full Disk Access.
    void setSystem(const QString &tmstate, bool fullDiskAccess);
    [[nodiscard]] std::unique_ptr<AppModel> demoModel() const;
    QQuickItem *showHome(ViewWindow &shown, AppModel *model)
    {
        return shown.loadView(QStringLiteral("HomeView"),
                              {{QStringLiteral("model"), QVariant::fromValue(model)}});
    }

    std::unique_ptr<IsolatedHome> m_home;
    // Owns the temporary tree that holds the demo system for the whole run.
    TestSupport::TempTree m_tree;
    // The demo system's root as makeDemoSystem returns it; empty means the build failed, and
    // initTestCase stops there.
    QString m_root;
};

void HomeViewTest::initTestCase()
{
    setUp();
    m_home = std::make_unique<IsolatedHome>();
    m_root = makeDemoSystem(demoTool, m_tree.path(QStringLiteral("demo root")));
    QVERIFY(!m_root.isEmpty());
    // The snapshots counted are those of the home folder's volume: the demo's own.
    qputenv("HOME", QFile::encodeName(m_root + QStringLiteral("/Users/demo")));
}

void HomeViewTest::cleanupTestCase()
{
    // Clears the root variable and points HOME back at the isolated home rather than the demo
    // user's folder.
    qunsetenv("YESTERCOPY_SYSTEM_ROOT");
    qputenv("HOME", QFile::encodeName(m_home->path()));
}

void HomeViewTest::setSystem(const QString &tmstate, bool fullDiskAccess)
{
    // Truncate so a shorter state never keeps the tail of a longer one written earlier.
    QFile state(m_root + QStringLiteral("/.tmstate"));
    QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write(tmstate.toUtf8());
    state.close();

    // Tests may run as root, who reads any folder: a plain file where the privacy folder should
    // be cannot be listed by anyone, as without Full Disk Access.
    const QString privacy = m_root + QStringLiteral("/Library/Application Support/com.apple.TCC");
    // A previous call may have left either a file or a folder at this path, so both are removed
    // before one is recreated.
    QFile::remove(privacy);
    QDir(privacy).removeRecursively();
    if (fullDiskAccess) {
        // A folder that can be listed stands for granted access.
        QVERIFY(QDir().mkpath(privacy));
    } else {
        QFile blocker(privacy);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
}

std::unique_ptr<AppModel> HomeViewTest::demoModel() const
{
    // Each call gives a new model with no home status gathered yet, so a slot must refresh it
    // before the status lines leave "Checking…".
    return std::make_unique<AppModel>(
        VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()},
        std::make_shared<FolderMounter>(QHash<QString, QString>()));
}

void HomeViewTest::states_data()
{
    // An empty state skips both setSystem and the refresh, which gives the first row's "Checking…"
    // lines.
    QTest::addColumn<QString>("tmstate"); // empty: the home status is not gathered yet
    QTest::addColumn<bool>("fullDiskAccess");
    QTest::addColumn<QString>("backupLine");
    QTest::addColumn<QString>("backupTint");
    QTest::addColumn<bool>("networkNote");
    QTest::addColumn<QString>("snapshotLine");
    QTest::addColumn<QString>("snapshotTint");
    QTest::addColumn<QString>("accessLine");
    QTest::addColumn<QString>("accessTint");
    QTest::addColumn<QString>("screenshot"); // empty: none

    const QString threeSnapshots =
        QStringLiteral("3 on this Mac's disk. macOS keeps them about 24 hours.");
    const QString noSnapshots =
        QStringLiteral("0 on this Mac's disk. macOS keeps them about 24 hours.");
    // The disk name sits between Unicode isolate marks, so a right-to-left name cannot reorder the
    // sentence around it.
    const QString ready = QStringLiteral("\u2068Backup Disk\u2069 is connected: 12 backups.");
    const QString disconnected = QStringLiteral(
        "\u2068Backup Disk\u2069 isn't connected. Connect it to see older versions.");
    const QString off = QStringLiteral("Off. Time Machine's folders and snapshots need it.");

    // Before any refresh, access is still "Unknown." yet keeps the green tint, and the privacy
    // button stays hidden.
    QTest::newRow("before the first refresh") << "" << true << "Checking…"
                                              << "secondary" << false << "Checking…"
                                              << "secondary"
                                              << "Unknown."
                                              << "green"
                                              << "home-checking";
    QTest::newRow("ready") << "state: ready\nkind: Local\n"
                           << true << ready << "green" << false << threeSnapshots << "green"
                           << "On."
                           << "green"
                           << "home-ready";
    QTest::newRow("not set up") << "state: not-set-up\n"
                                << true << "No backup disk is set up. Local snapshots still work."
                                << "secondary" << false << threeSnapshots << "green"
                                << "On."
                                << "green"
                                << "home-not-set-up";
    QTest::newRow("disconnected") << "state: disconnected\n"
                                  << true << disconnected << "secondary" << false << threeSnapshots
                                  << "green"
                                  << "On."
                                  << "green"
                                  << "home-disconnected";
    QTest::newRow("no Full Disk Access")
        << "state: denied\n"
        << false << "Yestercopy needs Full Disk Access to read the backups."
        << "orange" << false << threeSnapshots << "green" << off << "orange"
        << "home-no-full-disk-access";
    // The only change from "ready" is the disk kind, which shows the network note under the same
    // status line.
    QTest::newRow("network disk") << "state: ready\nkind: Network\n"
                                  << true << ready << "green" << true << threeSnapshots << "green"
                                  << "On."
                                  << "green"
                                  << "home-network";
    QTest::newRow("network disk, disconnected")
        << "state: disconnected\nkind: Network\n"
        << true << disconnected << "secondary" << true << threeSnapshots << "green"
        << "On."
        << "green"
        << "";
    // Every request fails: the tool's own message, verbatim.
    QTest::newRow("failed") << "state: broken\n"
                            << true << "tmutil: unknown state \"broken\" in " + m_root + "/.tmstate"
                            << "orange" << false << noSnapshots << "secondary"
                            << "On."
                            << "green"
                            << "";
}

void HomeViewTest::states()
{
    QFETCH(QString, tmstate);
    QFETCH(bool, fullDiskAccess);
    QFETCH(QString, backupLine);
    QFETCH(QString, backupTint);
    QFETCH(bool, networkNote);
    QFETCH(QString, snapshotLine);
    QFETCH(QString, snapshotTint);
    QFETCH(QString, accessLine);
    QFETCH(QString, accessTint);
    QFETCH(QString, screenshot);

    const auto model = demoModel();
    if (!tmstate.isEmpty()) {
        setSystem(tmstate, fullDiskAccess);
        // A failed QVERIFY inside setSystem only returns from setSystem, so the test checks for
        // that failure here and stops.
        if (QTest::currentTestFailed())
            return;
        // The refresh must finish before the view is loaded, so the first shown texts are already
        // final.
        TestSupport::waitFor(model->refreshHome());
    }
    ViewWindow shown({1080, 700});
    QVERIFY(showHome(shown, model.get()));

    QCOMPARE(shown.find("backupStatus")->property("text").toString(), backupLine);
    QCOMPARE(shown.find("backupCard")->property("tint").value<QColor>(), namedTint(backupTint));
    QCOMPARE(shown.find("networkNote")->isVisible(), networkNote);

    QCOMPARE(shown.find("snapshotStatus")->property("text").toString(), snapshotLine);
    QCOMPARE(shown.find("snapshotCard")->property("tint").value<QColor>(), namedTint(snapshotTint));

    QCOMPARE(shown.find("accessStatus")->property("text").toString(), accessLine);
    QCOMPARE(shown.find("accessCard")->property("tint").value<QColor>(), namedTint(accessTint));
    QQuickItem *settings = shown.find("privacySettingsButton");
    QVERIFY(settings);
    // The settings button shows only when access is withheld.
    QCOMPARE(ViewTestKit::isShown(settings), !fullDiskAccess);

    // What every state shows alike; nothing is cut.
    const QStringList texts = shown.shownTexts();
    for (const QString &text :
         {QStringLiteral("Previous Versions"),
          QStringLiteral("Pick a file or folder to see its earlier copies from Time Machine and "
                         "local snapshots, compare them and get one back."),
          QStringLiteral("Drop a file or folder here"), QStringLiteral("or"),
          QStringLiteral("Choose…"), QStringLiteral("Time Machine"),
          QStringLiteral("Local snapshots"), QStringLiteral("Full Disk Access"),
          QStringLiteral("From Finder")})
        QVERIFY2(texts.contains(text), qPrintable(text));
    // Any shown text item counts, so a line too long for its card fails with its own text as the
    // message.
    for (QQuickItem *item : itemsWhere(shown.view(), [](QQuickItem *item) {
             return ViewTestKit::isShown(item) && item->inherits("QQuickText");
         }))
        QVERIFY2(!item->property("truncated").toBool(),
                 qPrintable(item->property("text").toString()));

    // The three cards side by side, each as wide as the others, tops aligned.
    const QRectF backup = ViewWindow::sceneBox(shown.find("backupCard"));
    const QRectF snapshots = ViewWindow::sceneBox(shown.find("snapshotCard"));
    const QRectF access = ViewWindow::sceneBox(shown.find("accessCard"));
    QCOMPARE(backup.top(), snapshots.top());
    QCOMPARE(snapshots.top(), access.top());
    QVERIFY(qAbs(backup.width() - access.width()) < 1);
    // The snapshot card starts 14 pixels after the backup card ends, within one pixel.
    QVERIFY(qAbs(snapshots.left() - backup.right() - 14) < 1);
    QCOMPARE(backup.left(), 24.0);
    // Outer margins of 24 on both sides of the 1080-pixel window: left edge at 24, right edge at
    // 1056.
    QVERIFY(qAbs(access.right() - (1080 - 24)) < 1);

    if (!screenshot.isEmpty())
        QVERIFY(!shown.saveScreenshot(screenshot).isEmpty());
}

void HomeViewTest::statusLine_data()
{
    // Inserted as is into the QML below, so each value must be a valid JavaScript expression;
    // object literals need their parentheses.
    QTest::addColumn<QString>("state"); // a JS expression
    QTest::addColumn<QString>("destinations");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("networkNote");

    QTest::newRow("one backup") << "({kind: 'ready', backups: 1, destination: 'Spare'})"
                                << "[]"
                                << "\u2068Spare\u2069 is connected: 1 backup." << false;
    QTest::newRow("no backups, no name") << "({kind: 'ready', backups: 0})"
                                         << "[]"
                                         << "Backup disk is connected: 0 backups." << false;
    QTest::newRow("disconnected, no name") << "({kind: 'disconnected'})"
                                           << "[]"
                                           << "The backup disk isn't connected. Connect it to see "
                                              "older versions."
                                           << false;
    // A failure message with Markdown and HTML marks must come back verbatim, marks and all.
    QTest::newRow("failed, as the message says")
        << "({kind: 'failed', message: '**not** <b>markup</b>'})"
        << "[{name: 'A', kind: 'Local', isNetwork: false}]"
        << "**not** <b>markup</b>" << false;
    QTest::newRow("network, not set up")
        << "({kind: 'notSetUp'})"
        << "[{name: 'A', kind: 'Local', isNetwork: false}, {name: 'N', kind: 'Network', "
           "isNetwork: true}]"
        << "No backup disk is set up. Local snapshots still work." << true;
    // With no state at all the line reads "Checking…", while a network destination still brings up
    // the note.
    QTest::newRow("network, still checking") << "undefined"
                                             << "[{name: 'N', kind: 'Network', isNetwork: true}]"
                                             << "Checking…" << true;
}

void HomeViewTest::statusLine()
{
    QFETCH(QString, state);
    QFETCH(QString, destinations);
    QFETCH(QString, line);
    QFETCH(bool, networkNote);

    ViewWindow shown({300, 200});
    // Only the backup card is loaded, on its own in a small window, with state and destinations
    // filled in by arg in that order.
    QVERIFY(shown.load(QStringLiteral("ColumnLayout { BackupCard { backupState: %1; "
                                      "destinations: %2 } }")
                           .arg(state, destinations)));
    QQuickItem *status = shown.find("backupStatus");
    QCOMPARE(status->property("text").toString(), line);
    // Outside text is never markup.
    QCOMPARE(status->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(shown.find("networkNote")->isVisible(), networkNote);
}

void HomeViewTest::finderCard()
{
    const auto model = demoModel();
    ViewWindow shown({860, 560});
    QVERIFY(showHome(shown, model.get()));
    QQuickItem *howTo = shown.find("finderHowTo");
    QQuickItem *missing = shown.find("finderMissing");
    QVERIFY(howTo && missing);

    // Markdown: the words between double asterisks in bold, the marks themselves not shown.
    QTextDocument *document =
        howTo->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    QCOMPARE(document->toPlainText(),
             QStringLiteral("Right-click a file or folder › Services › Previous Versions… (on "
                            "some Macs it's under Quick Actions, or in Finder's menu › Services). "
                            "You can also drop it on Yestercopy's Dock icon."));
    for (const QString &words : {QStringLiteral("Services"), QStringLiteral("Quick Actions")}) {
        QTextCursor at(document);
        // Stepping one past the match start makes charFormat report the first matched character,
        // since it describes the character before the cursor.
        at.setPosition(document->find(words).selectionStart() + 1);
        QVERIFY2(at.charFormat().fontWeight() >= QFont::Bold, qPrintable(words));
    }
    QTextCursor plain(document);
    plain.setPosition(document->find(QStringLiteral("Right")).selectionStart() + 1);
    QVERIFY(plain.charFormat().fontWeight() < QFont::Bold);

    // The second text is smaller and quieter, and both wrap whole inside the card.
    QVERIFY(missing->property("font").value<QFont>().pixelSize() <
            howTo->property("font").value<QFont>().pixelSize());
    // The same 55% black that namedTint gives for "secondary".
    QCOMPARE(missing->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.55f));
    const QRectF card = ViewWindow::sceneBox(shown.find("finderCard"));
    // More than one line at 860 pixels shows that the text wraps inside the card rather than
    // running past it.
    QVERIFY(howTo->property("lineCount").toInt() > 1);
    QVERIFY(card.contains(ViewWindow::sceneBox(missing)));
    // The second text ends 14 pixels above the card's bottom edge, within one pixel.
    QVERIFY(qAbs(card.bottom() - ViewWindow::sceneBox(missing).bottom() - 14) < 1);
}

void HomeViewTest::dropTargeted()
{
    const auto model = demoModel();
    ViewWindow shown({1080, 700});
    QQuickItem *home = showHome(shown, model.get());
    QVERIFY(home);
    QQuickItem *fill = shown.find("dropZoneFill");
    QQuickItem *border = shown.find("dropZoneBorder");
    QVERIFY(fill && border);
    const QColor accent = ViewKit::tint(QStringLiteral("blue"));
    auto opacityOf = [](QQuickItem *item, const char *property) {
        // The alpha channel alone is taken, because the colour stays the accent while its opacity
        // changes.
        return item->property(property).value<QColor>().alphaF();
    };

    // The zone spans the page inside its margins and is at least 210 high.
    const QRectF zone = ViewWindow::sceneBox(shown.find("dropZone"));
    QCOMPARE(zone.left(), 24.0);
    // Zone width is 1080 minus two 24-pixel margins, 1032.
    QCOMPARE(zone.width(), 1080.0 - 48);
    QVERIFY(zone.height() >= 210);
    QCOMPARE(accessibleName(shown.find("dropZone")),
             QStringLiteral("Drop a file or folder here, or choose one"));

    // rgb() drops the alpha, so this checks only that the fill uses the blue accent.
    QCOMPARE(fill->property("color").value<QColor>().rgb(), accent.rgb());
    QVERIFY(qAbs(opacityOf(fill, "color") - 0.06) < 0.01);
    QVERIFY(qAbs(opacityOf(border, "edgeColor") - 0.35) < 0.01);

    // The property is set directly, standing for a drag over the zone without a real drag.
    home->setProperty("dropTargeted", true);
    QVERIFY(qAbs(opacityOf(fill, "color") - 0.16) < 0.01);
    QVERIFY(qAbs(opacityOf(border, "edgeColor") - 0.8) < 0.01);
    QVERIFY(!shown.saveScreenshot("home-drop-targeted").isEmpty());

    // The dashes: along the top edge, 8 stroked pixels and 6 left out, over and over.
    const QImage image = shown.grab();
    // One pixel below the zone's top edge, the row where the dashed border is drawn.
    const int y = int(zone.top()) + 1;
    // Starting 30 pixels in from each end keeps the rounded corners out of the count.
    const int from = int(zone.left()) + 30;
    const int to = int(zone.right()) - 30;
    int runs = 0;
    bool inDash = false;
    for (int x = from; x < to; ++x) {
        // A pixel counts as stroked when its blue exceeds its red by more than 60, which picks out
        // the accent-coloured dashes.
        const bool dark = QColor(image.pixel(x, y)).blue() - QColor(image.pixel(x, y)).red() > 60;
        if (dark && !inDash)
            ++runs;
        inDash = dark;
    }
    // Each dash and its gap span 14 pixels; at 1080 wide, from = 54 and to = 1026, so 972 / 14 =
    // 69 dashes, with one allowed either way for where the pattern starts.
    QVERIFY2(qAbs(runs - (to - from) / 14) <= 1, qPrintable(QString::number(runs)));

    home->setProperty("dropTargeted", false);
    // Clearing the flag brings the fill back to its resting opacity.
    QVERIFY(qAbs(opacityOf(fill, "color") - 0.06) < 0.01);
}

void HomeViewTest::choose()
{
    const auto model = demoModel();
    AnsweringWindow panel;
    model->setWindowSystem(&panel);
    ViewWindow shown({1080, 700});
    QVERIFY(showHome(shown, model.get()));

    QQuickItem *button = shown.find("chooseButton");
    QVERIFY(button);
    QVERIFY(button->property("activeFocusOnTab").toBool());
    shown.click(button);
    // Exactly one panel per request, with the button's prompt.
    QCOMPARE(panel.panels, 1);
    QCOMPARE(panel.prompt, QStringLiteral("Show Versions"));

    // Ctrl+O does the same, and a chosen item opens.
    panel.answer = m_root + QStringLiteral("/Users/demo/To do.txt");
    QTest::keyClick(&shown.window(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(panel.panels, 2);
    QTRY_VERIFY(model->item().has_value());
    QCOMPARE(model->item()->name(), QStringLiteral("To do.txt"));
    // Opening the item starts a scan, which may take up to 60 seconds on the demo system.
    QVERIFY(waitForScan(*model, 60'000));
}

void HomeViewTest::privacySettings()
{
    // The same early stop as in states(): a failed check inside setSystem has to end this slot
    // too.
    setSystem(QStringLiteral("state: denied\n"), false);
    if (QTest::currentTestFailed())
        return;
    const auto model = demoModel();
    TestSupport::waitFor(model->refreshHome());
    ViewWindow shown({1080, 700});
    QVERIFY(showHome(shown, model.get()));
    QQuickItem *button = shown.find("privacySettingsButton");
    QVERIFY(button && ViewTestKit::isShown(button));

    // No opener on PATH, or one that fails on the address: the model says so each time.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    // An empty temporary folder as PATH leaves no opener to find.
    qputenv("PATH", QFile::encodeName(empty.path()));
    shown.click(button);
    QTRY_VERIFY(model->toast());
    // PATH comes back as soon as the toast appears, before the checks below can fail and return.
    qputenv("PATH", path);
    QVERIFY(model->toast()->isError);
    // This toast is not marked for recording.
    QVERIFY(!model->toast()->record);
    QCOMPARE(model->toast()->text,
             QStringLiteral("Yestercopy couldn't open the Full Disk Access settings."));

    // Clearing the toast means the wait below can only pass on a new one.
    model->setToast(std::nullopt);
    ViewTestKit::StandInOpener opener(3);
    shown.click(button);
    QTRY_VERIFY(model->toast() && model->toast()->isError);
    // The failing opener still received exactly the settings address.
    QCOMPARE(opener.opened(), QStringList{FullDiskAccess::settingsURL().toString()});
}

QTEST_MAIN(HomeViewTest)
#include "tst_homeview.moc"
