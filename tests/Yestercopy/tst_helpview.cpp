/*
 * Tests the help page by loading it into a test window over a model whose command runner answers
 * from an empty table and whose mounter has no folders, so no real backup is read. Each slot
 * builds its own model and window, sets the model's help flag and loads the view. It then checks
 * the card texts and their order, the Markdown each text document renders, dismissal by Done or
 * Escape, the settings button and its failure toast, how the opener uses the global thread pool, a
 * full-height layout for screenshots, and the single footer window. initTestCase must run first:
 * moreApps relies on the isolated home it creates.
 */
#include "BackupState.h"
#include "ModelTestKit.h"
#include "MoreAppsLoader.h"
#include "MoreAppsTexts.h"
#include "MoreAppsWindow.h"
#include "PrivacySettings.h"
#include "ViewKit.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

// The cards in order: title, the text's objectName, the tint's name.
struct HelpCard
{
    QString title;
    QString textName;
    QString tint;
};

// Order matters: page() pairs this list index by index with the card titles found in the view, and
// the two counts must match.
const QList<HelpCard> helpCards{
    {QStringLiteral("Getting an earlier version back"), QStringLiteral("helpGettingBack"),
     QStringLiteral("blue")},
    {QStringLiteral("Full Disk Access (once)"), QStringLiteral("helpFullDiskAccess"),
     QStringLiteral("orange")},
    {QStringLiteral("Where versions come from"), QStringLiteral("helpSources"),
     QStringLiteral("blue")},
    {QStringLiteral("Services menu"), QStringLiteral("helpServices"), QStringLiteral("blue")},
    {QStringLiteral("What it needs"), QStringLiteral("helpNeeds"), QStringLiteral("blue")},
    {QStringLiteral("Privacy"), QStringLiteral("helpPrivacy"), QStringLiteral("blue")},
};

QTextDocument *documentOf(QQuickItem *textEdit)
{
    // Reads the textDocument property through the meta-object; a missing property or an empty
    // value gives null, which callers QVERIFY before use.
    auto *document = textEdit->property("textDocument").value<QQuickTextDocument *>();
    return document ? document->textDocument() : nullptr;
}

// The document's text, one line per line shown by a line feed.
QString shownLines(const QTextDocument *document)
{
    // Separate paragraphs already come out separated by line feeds, while a soft break inside one
    // paragraph stays U+2028; mapping it lets both compare equal to the expected lines joined by
    // '\n'.
    return document->toPlainText().replace(QChar::LineSeparator, u'\n');
}

// The character format at the first place `words` appear in `document`.
QTextCharFormat formatOf(QTextDocument *document, const QString &words)
{
    const QTextCursor found = document->find(words);
    // Words that are not found give a default format, which fails the bold and code checks below.
    if (found.isNull())
        return {};
    QTextCursor at(document);
    // A cursor's charFormat describes the character before its position, so stepping one past the
    // match start reads the first matched character rather than the one in front of it.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

/// The help page: its texts, their Markdown, Done and Escape, the footer's window.
class HelpViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void page();
    void markdown_data();
    void markdown();
    void done_data();
    void done();
    void privacySettings();
    void openerHoldsNoThread();
    void snapshotLayout();
    void moreApps();

private:
    [[nodiscard]] static std::unique_ptr<AppModel> model()
    {
        // Every call makes a fresh model, so no slot sees another's help flag or toast; UTC keeps
        // times independent of the machine running the tests.
        return std::make_unique<AppModel>(
            VersionScanner{std::make_shared<StaticRunner>(QHash<QString, CommandResult>()),
                           QTimeZone::utc()},
            std::make_shared<FolderMounter>(QHash<QString, QString>()));
    }
    QQuickItem *showHelp(ViewWindow &shown, AppModel *model)
    {
        // The flag is set before loading so the view is created in its shown state; callers
        // QVERIFY the returned root item.
        model->setShowHelp(true);
        return shown.loadView(QStringLiteral("HelpView"),
                              {{QStringLiteral("model"), QVariant::fromValue(model)}});
    }

    // Made once in initTestCase and kept for every slot; moreApps checks that the loader's cache
    // folder lies under its path.
    std::unique_ptr<IsolatedHome> m_home;
};

void HelpViewTest::initTestCase()
{
    setUp();
    // setUp runs before the isolated home is created.
    m_home = std::make_unique<IsolatedHome>();
}

void HelpViewTest::page()
{
    const auto help = model();
    ViewWindow shown({1080, 700});
    QVERIFY(showHelp(shown, help.get()));

    const QStringList texts = shown.shownTexts();
    QVERIFY(texts.contains(QStringLiteral("Yestercopy Help")));
    QVERIFY(texts.contains(QStringLiteral("Done")));
    QVERIFY(texts.contains(QStringLiteral("Open Privacy Settings")));
    QVERIFY(texts.contains(QStringLiteral("More Mac Apps…")));
    QVERIFY(texts.contains(
        QStringLiteral("Yestercopy is made by Brindlewharf, who also make other small Mac apps.")));
    // The subtitle is one line.
    QQuickItem *subtitle = shown.find("headerSubtitle");
    QVERIFY(!subtitle->property("text").toString().isEmpty());
    QCOMPARE(subtitle->property("lineCount").toInt(), 1);

    // The six cards in order, with their tints; each text is shown whole.
    const QList<QQuickItem *> titles = shown.findAll("cardTitle");
    QCOMPARE(titles.size(), helpCards.size());
    qreal previousTop = -1;
    for (qsizetype i = 0; i < helpCards.size(); ++i) {
        QCOMPARE(titles[i]->property("text").toString(), helpCards[i].title);
        // Three parentItem steps climb from a title to the card that carries the tint, so a change
        // in the card's nesting breaks this line.
        QQuickItem *card = titles[i]->parentItem()->parentItem()->parentItem();
        QCOMPARE(card->property("tint").value<QColor>(), ViewKit::tint(helpCards[i].tint));
        // previousTop starts at -1, so the first card passes with any top of 0 or more; each later
        // card must start strictly lower, which proves the screen order matches helpCards.
        QVERIFY(ViewWindow::sceneBox(card).top() > previousTop);
        previousTop = ViewWindow::sceneBox(card).top();
        QQuickItem *text = shown.find(helpCards[i].textName);
        QVERIFY(text);
        QVERIFY(ViewWindow::sceneBox(text).intersects(ViewWindow::sceneBox(card)));
        // An item at least as tall as its content shows the whole text, with nothing clipped.
        QVERIFY(text->height() >= text->property("contentHeight").toReal());
    }

    // Done sits at the header's trailing edge.
    QQuickItem *doneButton = shown.find("doneButton");
    // 1080 is the window width and 24 the page margin, so the button's right edge must land at
    // 1056, within one pixel.
    QVERIFY(qAbs(ViewWindow::sceneBox(doneButton).right() - (1080 - 24)) < 1);
    // The page is taller than the window: it scrolls.
    QQuickItem *scroller = shown.find("pageScroller");
    QVERIFY(scroller->isVisible());
    // A content height above the 700-pixel window means the scroller has something to scroll;
    // moreApps depends on this to reach the footer.
    QVERIFY(scroller->property("contentHeight").toReal() > 700);
    QVERIFY(!shown.saveScreenshot("help-page").isEmpty());
}

void HelpViewTest::markdown_data()
{
    QTest::addColumn<QString>("name");
    // Numbered steps and bullets are separate lines, so each row's expected text joins them with
    // '\n' exactly as shownLines returns them.
    QTest::addColumn<QString>("lines");    // as shown, the lines joined by line feeds
    QTest::addColumn<QStringList>("bold"); // words shown in bold
    QTest::addColumn<QStringList>("code"); // words shown as code

    // Each row names a text item, its expected plain text, and words that must render bold or as
    // code; an empty list skips that check for the row.
    QTest::newRow("getting a version back")
        << "helpGettingBack"
        << QStringLiteral(
               "1. In Finder, right-click the file or folder › Services › Previous Versions… (or "
               "drop it on the window or the Dock icon, or use File › Open…).\n"
               "2. Pick a date on the left. Time Machine versions show their size and whether "
               "they differ from now; a local snapshot is opened (read-only) when you pick it.\n"
               "3. Look at Changes (text files, line by line) or Preview (Quick Look), then "
               "Restore a Copy: it lands next to the original as “Plan (Nov 9 3pm).txt”. Replace "
               "Current… puts it in the original's place and moves the current one to the Trash; "
               "Edit › Undo brings it back.\n"
               "4. For a folder, Yestercopy lists what was deleted, changed or added since that "
               "version. Put Back restores a deleted item under its own name.")
        << QStringList{"Services",       "Previous Versions…", "Changes", "Preview",
                       "Restore a Copy", "Replace Current…",   "Put Back"}
        << QStringList{};
    QTest::newRow("Full Disk Access")
        << "helpFullDiskAccess"
        << QStringLiteral("macOS keeps Time Machine backups and snapshots private. System Settings "
                          "› Privacy & Security › Full Disk Access › switch on Yestercopy (or + "
                          "and pick it in Applications). Yestercopy only reads them; it never "
                          "writes into a backup or a snapshot.")
        << QStringList{"Full Disk Access", "Yestercopy"} << QStringList{};
    // The only row with code words; each must come out in the fixed font and not bold.
    QTest::newRow("where versions come from")
        << "helpSources"
        << QStringLiteral(
               "• Time Machine backups on your backup disk (tmutil listbackups): connect the disk "
               "to see them. Network backups are slow to read.\n"
               "• Local snapshots on this Mac's disk (tmutil listlocalsnapshots): macOS keeps "
               "them about 24 hours. Yestercopy mounts one read-only (mount_apfs -o rdonly) in a "
               "temporary folder only while you look at it, and unmounts it when you pick "
               "another, close the item or quit.\n"
               "• No Time Machine at all? Then there are no earlier copies to show (apps' own "
               "File › Revert To is separate).")
        << QStringList{"Time Machine backups", "Local snapshots"}
        << QStringList{"tmutil listbackups", "tmutil listlocalsnapshots", "mount_apfs -o rdonly"};
    QTest::newRow("Services menu")
        << "helpServices"
        << QStringLiteral("If Previous Versions… isn't in the right-click menu: System Settings › "
                          "Keyboard › Keyboard Shortcuts… › Services › Files and Folders › switch "
                          "it on. A new install can take a moment (or a log out) to appear.")
        << QStringList{"Previous Versions…"} << QStringList{};
    QTest::newRow("what it needs")
        << "helpNeeds"
        << QStringLiteral("A Time Machine backup (a backup disk set up in System Settings › "
                          "General › Time Machine) or local snapshots on this Mac's disk, and "
                          "Full Disk Access for Yestercopy. Without either, there are no earlier "
                          "copies to list. macOS 14 or later.")
        << QStringList{"Time Machine backup", "local snapshots", "Full Disk Access"}
        << QStringList{};
    // No bold and no code, so only the line, plain-word and accessibility checks apply to this
    // text.
    QTest::newRow("privacy")
        << "helpPrivacy"
        << QStringLiteral("Your files, backups and snapshots stay on this Mac. Yestercopy has no "
                          "account and no tracking. Its only network requests are the update "
                          "checks at Brindlewharf's web site and the list of Brindlewharf's other "
                          "Mac apps, which it downloads from that site when you open More Mac "
                          "Apps…, at most once a day: the same file for everyone.")
        << QStringList{} << QStringList{};
}

void HelpViewTest::markdown()
{
    QFETCH(QString, name);
    QFETCH(QString, lines);
    QFETCH(QStringList, bold);
    QFETCH(QStringList, code);

    const auto help = model();
    // A narrower window than page(), so long lines wrap; the line count check below still has to
    // hold.
    ViewWindow shown({860, 560});
    QVERIFY(showHelp(shown, help.get()));
    QQuickItem *text = shown.find(name);
    QVERIFY(text);
    QTextDocument *document = documentOf(text);
    QVERIFY(document);

    // Numbers and bullets stay as typed, each line on its own; no asterisks or backticks.
    QCOMPARE(shownLines(document), lines);
    // Line feeds count logical lines: the four numbered steps hold three line feeds, so at least
    // four shown lines are required, and wrapping can only add more.
    QCOMPARE(document->lineCount() >= lines.count(u'\n') + 1, true);
    for (const QString &words : bold) {
        const QTextCharFormat format = formatOf(document, words);
        QVERIFY2(format.fontWeight() >= QFont::Bold, qPrintable(words));
        QVERIFY2(!format.fontFixedPitch(), qPrintable(words));
    }
    for (const QString &words : code) {
        const QTextCharFormat format = formatOf(document, words);
        // Code words pass either on the fixed-pitch flag or when the format names the system fixed
        // font's family, because a family set alone need not set the flag.
        QVERIFY2(format.fontFixedPitch() ||
                     format.fontFamilies().toStringList().contains(
                         QFontDatabase::systemFont(QFontDatabase::FixedFont).family()),
                 qPrintable(words));
        QVERIFY2(format.fontWeight() < QFont::Bold, qPrintable(words));
    }
    // Plain words are neither.
    const QTextCharFormat plain = formatOf(document, QStringLiteral("the"));
    QVERIFY(plain.fontWeight() < QFont::Bold && !plain.fontFixedPitch());
    // A screen reader hears the words without the marks.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(text);
    QVERIFY(face);
    // The accessible name must equal the same plain lines, so the Markdown marks are not spoken.
    QCOMPARE(face->text(QAccessible::Name), lines);
}

void HelpViewTest::done_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Done") << false;
    QTest::newRow("Escape") << true;
}

void HelpViewTest::done()
{
    QFETCH(bool, escape);
    const auto help = model();
    ViewWindow shown({1080, 700});
    QVERIFY(showHelp(shown, help.get()));
    QQuickItem *doneButton = shown.find("doneButton");
    // Done must be reachable with Tab, as well as by mouse and Escape.
    QVERIFY(doneButton->property("activeFocusOnTab").toBool());

    if (escape) {
        // Also after a click in a text of the page, which takes no focus.
        QQuickItem *text = shown.find("helpGettingBack");
        shown.click(text);
        // Clicking a text must leave focus away from it, so Escape is not taken by the text item
        // and still reaches the page.
        QVERIFY(!text->hasActiveFocus());
        QTest::keyClick(&shown.window(), Qt::Key_Escape);
    } else {
        shown.click(doneButton);
    }
    // Both paths end the same way: the model's help flag is cleared.
    QVERIFY(!help->showHelp());
}

void HelpViewTest::privacySettings()
{
    const auto help = model();
    ViewWindow shown({1080, 700});
    QVERIFY(showHelp(shown, help.get()));
    QQuickItem *button = shown.find("privacySettingsButton");
    QVERIFY(button);

    // The button sits 10 below the card's text.
    QCOMPARE(ViewWindow::sceneBox(button).top(),
             ViewWindow::sceneBox(shown.find("helpFullDiskAccess")).bottom() + 10);

    // The single address the button should hand to the opener, both when it works and when it
    // fails.
    const QStringList settings{FullDiskAccess::settingsURL().toString()};
    {
        // The inner scope ends this opener before the failing one is made; with 0 the click raises
        // no toast.
        ViewTestKit::StandInOpener opener(0);
        shown.click(button);
        QTRY_COMPARE(opener.opened(), settings);
        // Pending work is let to finish before checking for a toast, so a late error toast would
        // still be seen.
        settle();
        QVERIFY(!help->toast());
    }

    // The desktop's opener fails on the address: the page says so in the message bar.
    ViewTestKit::StandInOpener opener(3);
    shown.click(button);
    QTRY_VERIFY(help->toast() && help->toast()->isError);
    QCOMPARE(help->toast()->text,
             QStringLiteral("Yestercopy couldn't open the Full Disk Access settings."));
    // The failing run was still given the same settings address.
    QCOMPARE(opener.opened(), settings);
}

void HelpViewTest::openerHoldsNoThread()
{
    // An opener that hangs until the test lets it end; it is the only program on PATH.
    QTemporaryDir folder;
    // The script waits for this file to exist; creating it is how the test lets every hanging
    // opener end.
    const QByteArray release = QFile::encodeName(folder.filePath(QStringLiteral("release")));
    {
        QFile script(folder.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        const QByteArray here = QFile::encodeName(folder.path());
        // The loop also stops once the folder is gone, so a script still waiting ends when
        // QTemporaryDir removes it; /bin/sleep is called by full path because PATH will hold only
        // this folder.
        script.write("#!/bin/sh\nwhile [ ! -e '" + release + "' ] && [ -d '" + here +
                     "' ]; do /bin/sleep 0.05; done\n");
        // Without the owner execute bit the script could not be run as the opener found on PATH.
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    // Whatever happens, the openers end and the pool is as it was.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        QFile(QFile::decodeName(release)).open(QIODevice::WriteOnly);
    });
    qputenv("PATH", QFile::encodeName(folder.path()));
    const QUrl settings = FullDiskAccess::settingsURL();

    // Two presses with the opener hanging leave the only pool thread to restores and mounts.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The one-hour limit keeps both presses waiting on the hanging script for the rest of the
    // test.
    const QList<QFuture<bool>> pressed{PrivacySettings::openUrl(settings, std::chrono::hours(1)),
                                       PrivacySettings::openUrl(settings, std::chrono::hours(1))};
    std::atomic<bool> ran = false;
    // This task can only run if neither pending press holds the pool's one thread.
    QThreadPool::globalInstance()->start([&ran] { ran = true; });
    QTRY_VERIFY(ran);
    // An opener still running once it has had its time has opened the address.
    const QFuture<bool> patient = PrivacySettings::openUrl(settings, std::chrono::milliseconds(0));
    QTRY_VERIFY(patient.isFinished());
    QVERIFY(patient.result());
    // The release file does not exist yet, so both presses must still be waiting.
    for (const QFuture<bool> &press : pressed)
        QVERIFY(!press.isFinished());

    // Once they end well, so do the presses; with no opener at all, nothing opens.
    QVERIFY(QFile(QFile::decodeName(release)).open(QIODevice::WriteOnly));
    for (const QFuture<bool> &press : pressed) {
        // Up to 20 seconds, for the scripts' next sleep cycle to notice the file and for the
        // presses to collect their results.
        QTRY_VERIFY_WITH_TIMEOUT(press.isFinished(), 20'000);
        QVERIFY(press.result());
    }
    // With the script gone, PATH holds no opener at all, so the next call must report false.
    QVERIFY(QFile::remove(folder.filePath(QStringLiteral("xdg-open"))));
    const QFuture<bool> missing = PrivacySettings::openUrl(settings);
    QTRY_VERIFY(missing.isFinished());
    QVERIFY(!missing.result());
}

void HelpViewTest::snapshotLayout()
{
    const auto help = model();
    ViewWindow shown({1080, 700});
    QQuickItem *page = showHelp(shown, help.get());
    QVERIFY(page);
    // Laying the page out in full hides the scroller, so the implicit height below covers the
    // whole page.
    page->setProperty("laidOutInFull", true);
    // The whole page at its full height, unscrolled, from the top.
    QVERIFY(!shown.find("pageScroller")->isVisible());
    // The window is grown to the page's own height so the screenshot holds everything from the
    // top.
    const int height = int(page->implicitHeight());
    QVERIFY(height > 700);
    shown.window().resize(1080, height);
    QTRY_COMPARE(int(page->height()), height);
    const QQuickItem *footer = shown.find("moreAppsButton");
    // The footer's bottom keeps the 24-pixel margin, with half a pixel allowed for rounding.
    QVERIFY(ViewWindow::sceneBox(footer).bottom() <= height - 24 + 0.5);
    // The header title starts no higher than the 24-pixel top margin.
    QVERIFY(ViewWindow::sceneBox(shown.find("headerTitle")).top() >= 24);
    QVERIFY(!shown.saveScreenshot("help-page-snapshot").isEmpty());
}

void HelpViewTest::moreApps()
{
    // A check made just now keeps the window's list off the network.
    const MoreAppsLoader loader = MoreAppsLoader::withDefaults();
    // The cache must sit inside the isolated home, so the saved meta below never touches a real
    // user's cache.
    QVERIFY(loader.cacheDirectory.startsWith(m_home->path()));
    // Records a check at the current time; per the comment above, this keeps the window's list
    // from being fetched over the network.
    loader.saveMeta({std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()});

    const auto help = model();
    ViewWindow shown({1080, 700});
    QVERIFY(showHelp(shown, help.get()));
    QQuickItem *button = shown.find("moreAppsButton");
    QVERIFY(button);
    // No window exists before the first click.
    QVERIFY(!MoreAppsWindow::window());
    // The footer is below the window's bottom edge: scroll to it.
    QQuickItem *scroller = shown.find("pageScroller");
    // Scrolling to the very end: contentY becomes contentHeight minus the scroller's height, which
    // brings the footer into view.
    scroller->setProperty("contentY",
                          scroller->property("contentHeight").toReal() - scroller->height());
    // Only once the button lies above the 700-pixel bottom edge can the click reach it.
    QVERIFY(ViewWindow::sceneBox(button).bottom() < 700);

    shown.click(button);
    QQuickWindow *window = MoreAppsWindow::window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window opens at the fixed size the class declares.
    QCOMPARE(window->size(), QSize(MoreAppsWindow::width, MoreAppsWindow::height));

    // Closed and asked for again: the same one window.
    window->close();
    QTRY_VERIFY(!window->isVisible());
    shown.click(button);
    // A second click after closing returns the same window object and shows it again.
    QCOMPARE(MoreAppsWindow::window(), window);
    QVERIFY(window->isVisible());
    int windows = 0;
    // Counting top-level windows with the list window's title proves no second copy was made.
    for (QWindow *each : QGuiApplication::topLevelWindows())
        windows += each->title() == MoreAppsTexts::title() ? 1 : 0;
    QCOMPARE(windows, 1);
    // The help page stays.
    QVERIFY(help->showHelp());
}

QTEST_MAIN(HelpViewTest)
#include "tst_helpview.moc"
