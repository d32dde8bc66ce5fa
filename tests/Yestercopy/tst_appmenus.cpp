/*
 * Drives the running application's main window through QTest to check its menu bar. It checks that
 * every menu title reads in full, that the Edit menu's enabled items follow the focused text, and
 * that mnemonics, F10 and Escape behave. It also checks that shortcuts still act from a read-only
 * text, that a pending replace confirmation blocks commands, and that the secondary windows answer
 * Escape, Ctrl+W and Ctrl+Q. initTestCase starts the app once, loads a file, waits for its scan
 * and restores one copy so the undo stack holds an entry, then swaps the engine's quit for a spy.
 * Every test shares that state, so most end by clearing what they opened and reactivating the main
 * window.
 */
#include "Alerts.h"
#include "AppDelegate.h"
#include "AppTestKit.h"
#include "DiffSelection.h"
#include "ModelTestKit.h"
#include "ViewTestKit.h"
#include "YestercopyApp.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace ModelTestKit;

/// The application's menu bar in its window, in a Spanish session: every menu opened as the user
/// opens it, by mouse and by keyboard, the Edit menu on the comparison's text, the menus' keys
/// from a read-only text and from every window, and Close Window in each of them.
class AppMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void menusReadWhole();
    void editMenuActsOnTheFocusedText();
    void menusOpenFromTheKeyboard();
    void escapeLeavesTheBarAndTheSelection();
    void menuKeysActFromAReadOnlyText_data();
    void menuKeysActFromAReadOnlyText();
    void closeWindowClosesTheKeyWindow();
    void confirmationHoldsTheWindow_data();
    void confirmationHoldsTheWindow();
    void otherWindowsTakeTheirKeysFromTheirText_data();
    void otherWindowsTakeTheirKeysFromTheirText();
    void aboutPanelShowsAll();

private:
    // Resolves a path under the demo's home through m_demo, so the dropped file lies in the demo's
    // own folder.
    [[nodiscard]] QString home(const QString &relative) const { return m_demo.home(relative); }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return m_demo.find(name); }
    // Answers the first descendant of the main window with that object name, or null when there is
    // none; the tests look up menus this way.
    [[nodiscard]] QObject *menu(const QString &name) const
    {
        return m_window->findChild<QObject *>(name);
    }
    /// The menu item's action `name` (a button of the window may have the same name).
    [[nodiscard]] QObject *action(const QString &name) const
    {
        // Walks every descendant with that name in findChildren's order and keeps the first
        // QQuickAction; it answers null when none matches, so callers check it with QVERIFY before
        // they read its properties.
        for (QObject *found : m_window->findChildren<QObject *>(name)) {
            if (found->inherits("QQuickAction"))
                return found;
        }
        return nullptr;
    }
    /// Opens the bar's menu at `index` with a click on its title, as the user does.
    bool openMenu(int index, QObject *opened);
    // Closes the menu through its own close method, then requires it to be hidden and no bar title
    // to stay highlighted.
    void closeMenu(QObject *opened);
    // The key is taken as an int and cast to Qt::Key, so the data rows can store keys in int
    // columns; events go to the main window unless another window is given.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWindow *window = nullptr)
    {
        QTest::keyClick(window ? window : m_window, Qt::Key(key), modifiers);
    }
    /// Clicks the detail pane's preview text and answers it once it has the keyboard.
    QQuickItem *focusPreviewText();
    /// Clicks the start of the text that `window` shows as `name`; answers it with the keyboard.
    static QQuickItem *clickText(QQuickWindow *window, const QString &name);
    // Delegates to m_demo, which takes the picture under the name `state`.
    void screenshot(const QString &state, QQuickWindow *window = nullptr)
    {
        m_demo.screenshot(state, window);
    }
    // Delegates to DemoApp's static lookup of a shown window by object name; it may answer null,
    // so callers verify it.
    [[nodiscard]] QQuickWindow *shownWindow(const QString &name) const
    {
        return DemoApp::shownWindow(name);
    }
    // Gives the main window back the keyboard after a test has shown or closed another window.
    void activateMainWindow() { m_demo.activate(); }

    // Owns the running application: started in initTestCase, stopped in cleanupTestCase.
    DemoApp m_demo;
    // Taken from m_demo once it has started; null until then, and while it is null no test can
    // run.
    AppModel *m_model = nullptr;
    // The main window, taken from m_demo alongside the model; the menu bar, menus and actions are
    // all looked up under it.
    QQuickWindow *m_window = nullptr;
    // The engine's quit, which Quit and closing the window send: counted, not obeyed.
    std::unique_ptr<QSignalSpy> m_quits;
};

namespace {

// The menu's items: the shown title, whether it is cut short, its shortcut.
struct ShownItem
{
    QString text;
    // Read from the title label's truncated property, so a title cut short by its width fails
    // menusReadWhole.
    bool truncated = false;
    QString shortcut;
    // Whether the item can be triggered at that moment; the Edit checks compare the first word of
    // each enabled item.
    bool enabled = false;
};

// Reads the menu's shown items in order through its count property and its itemAt method, with the
// help of the ShownItem type.
QList<ShownItem> shownItems(QObject *menu)
{
    QList<ShownItem> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        // Skips any entry that is missing or has no shortcutText property, so only entries read as
        // menu items enter the list.
        if (!item || !item->property("shortcutText").isValid())
            continue;
        auto *content = item->property("contentItem").value<QQuickItem *>();
        // The label is taken to be the first child of the item's content item; its truncated
        // property shows whether the shown title is elided.
        const QQuickItem *label = content->childItems().value(0);
        items.append({item->property("text").toString(), label->property("truncated").toBool(),
                      item->property("shortcutText").toString(),
                      item->property("enabled").toBool()});
    }
    return items;
}

} // namespace

// Runs once before every test; the state it leaves, one loaded file with one undo entry, is what
// the later checks compare against.
void AppMenus::initTestCase()
{
    // A desktop's pointer hovers over what it points at; the offscreen one only with this.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    // Launches the application through m_demo; a failed start is reported through QTest.
    m_demo.start();
    // Stops here when starting failed, so the model and window are never read from an application
    // that did not start.
    if (QTest::currentTestFailed())
        return;
    m_model = m_demo.model();
    m_window = m_demo.window();

    // A file with versions, and a copy restored from one, so that Undo names it.
    m_demo.drop({QUrl::fromLocalFile(home(QStringLiteral("Documents/Notes.txt")))});
    // QTRY_VERIFY polls until the model holds the dropped item, since loading the file happens
    // after the drop returns.
    QTRY_VERIFY(m_model->item());
    // Waits up to sixty seconds for the scan of the file's versions, then for the detail pane of
    // the selected one.
    QVERIFY(waitForScan(*m_model, 60'000));
    QVERIFY(waitForDetail(*m_model));
    // Ctrl+R is the Restore a Copy shortcut in the data rows below; it adds the one undo entry
    // that the Edit menu's Undo title and confirmationHoldsTheWindow depend on.
    QTest::keyClick(m_window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(m_model->undoStack().size(), 1);

    QQmlEngine *engine = qmlEngine(m_window);
    QVERIFY(engine);
    // Removes every receiver of the engine's quit. The order matters: if this ran after the spy
    // was made, it would cut the spy's own connection too.
    QObject::disconnect(engine, &QQmlEngine::quit, nullptr, nullptr);
    m_quits = std::make_unique<QSignalSpy>(engine, &QQmlEngine::quit);
}

void AppMenus::cleanupTestCase()
{
    m_demo.stop();
}

// Answers false when the bar has no title at `index`; otherwise it answers whether the menu
// reports opened within QTest::qWaitFor's default five seconds.
bool AppMenus::openMenu(int index, QObject *opened)
{
    auto *bar = m_window->property("menuBar").value<QQuickItem *>();
    QQuickItem *title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, index));
    if (!title)
        return false;
    // The pointer comes to the title, and stays over it, as a user's does.
    const QPoint middle = title->mapToScene({title->width() / 2, title->height() / 2}).toPoint();
    QTest::mouseMove(m_window, middle);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, middle);
    return QTest::qWaitFor([&] { return opened->property("opened").toBool(); });
}

void AppMenus::closeMenu(QObject *opened)
{
    // Calls close on the menu item itself rather than pressing Escape, so the key handling is not
    // exercised here.
    QMetaObject::invokeMethod(opened, "close");
    QTRY_VERIFY(!opened->property("visible").toBool());
    // No title stays highlighted once its menu has closed.
    auto *bar = m_window->property("menuBar").value<QQuickItem *>();
    // Checks every title, not only the one opened, because a highlight may stay on another title
    // after hovering.
    for (int index = 0; index < bar->property("count").toInt(); ++index) {
        QQuickItem *title = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title),
                                  Q_ARG(int, index));
        // QTRY_VERIFY gives the bar time to drop the highlight that may linger after the menu has
        // closed.
        QTRY_VERIFY(!title->property("highlighted").toBool());
    }
}

// Each attempt waits up to five seconds for the first shown item with that name and non-blank
// text, and answers null if none appears.
QQuickItem *AppMenus::clickText(QQuickWindow *window, const QString &name)
{
    QQuickItem *root = window->contentItem();
    // The text may still be loading, or be made anew meanwhile: clicked once it shows.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QQuickItem *text = nullptr;
        if (!QTest::qWaitFor([&] {
                text = ViewTestKit::itemsWhere(root, [&](QQuickItem *item) {
                           return item->objectName() == name && ViewTestKit::isShown(item) &&
                                  !item->property("text").toString().trimmed().isEmpty();
                       }).value(0);
                return text != nullptr;
            }))
            return nullptr;
        // Clicks 12 pixels in from the item's top-left corner, inside its first characters, so the
        // click lands on the text rather than beside it.
        QTest::mouseClick(window, Qt::LeftButton, {}, text->mapToScene({12, 12}).toPoint());
        // A QPointer follows the item: if the item is rebuilt after the click, the pointer turns
        // null, the one-second wait fails, and the next attempt finds the new item.
        const QPointer<QQuickItem> clicked(text);
        if (QTest::qWaitFor([&] { return clicked && clicked->hasActiveFocus(); }, 1'000))
            return text;
    }
    return nullptr;
}

QQuickItem *AppMenus::focusPreviewText()
{
    // A comparison that comes in picks its tab: the preview is chosen after it.
    if (!waitUntilIdle(*m_model) || !waitForDetail(*m_model))
        return nullptr;
    // The tab appears only once the detail pane is built, so its presence is awaited before it is
    // clicked at its centre.
    if (!QTest::qWaitFor([&] { return find(QStringLiteral("previewTab")) != nullptr; }))
        return nullptr;
    QQuickItem *tab = find(QStringLiteral("previewTab"));
    QTest::mouseClick(m_window, Qt::LeftButton, {},
                      tab->mapToScene({tab->width() / 2, tab->height() / 2}).toPoint());
    return clickText(m_window, QStringLiteral("previewText"));
}

// The list's order must match the bar's order of titles, because openMenu opens menus by position.
// The Edit row is built from the last undo entry's title, so it holds whatever restore
// initTestCase made.
void AppMenus::menusReadWhole()
{
    // The module's items follow the application, which speaks English only, not the session.
    const QList<std::pair<QString, QStringList>> menus{
        {QStringLiteral("appMenu"),
         {QStringLiteral("About Yestercopy"), QStringLiteral("Check for Updates…"),
          QStringLiteral("More Mac Apps…"), QStringLiteral("Quit Yestercopy")}},
        {QStringLiteral("fileMenu"), {QStringLiteral("Open…"), QStringLiteral("Close Window")}},
        {QStringLiteral("editMenu"),
         {QStringLiteral("Undo ") + m_model->undoStack().last().title(), QStringLiteral("Cut"),
          QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Select All")}},
        {QStringLiteral("versionsMenu"),
         {QStringLiteral("Restore a Copy"), QStringLiteral("Replace Current…"),
          QStringLiteral("Quick Look"), QStringLiteral("Check Again"),
          QStringLiteral("Hide Repeated Versions")}},
        {QStringLiteral("helpMenu"), {QStringLiteral("Yestercopy Help")}},
    };
    // For each menu it opens it by clicking its title, takes a screenshot, requires every shown
    // title to be whole and the titles to match exactly in order, and closes it again.
    for (int index = 0; index < menus.size(); ++index) {
        QObject *opened = menu(menus[index].first);
        QVERIFY(opened);
        QVERIFY2(openMenu(index, opened), qPrintable(menus[index].first));
        screenshot(QStringLiteral("menu-") + menus[index].first);
        QStringList texts;
        for (const ShownItem &item : shownItems(opened)) {
            texts.append(item.text);
            QVERIFY2(!item.truncated, qPrintable(item.text));
        }
        // shownItems keeps only entries with a shortcutText property, so the expected list names
        // those items alone.
        QCOMPARE(texts, menus[index].second);
        closeMenu(opened);
    }
}

// Follows the Edit menu's enabled items as the focus moves from the version list to the
// comparison, and as the comparison gains a selection by mouse and by keyboard.
void AppMenus::editMenuActsOnTheFocusedText()
{
    QObject *edit = menu(QStringLiteral("editMenu"));
    // Keeps the first word of each enabled item's title: "Select All" gives "Select", and the undo
    // item gives "Undo" whatever it is named after.
    const auto enabled = [&] {
        QStringList names;
        for (const ShownItem &item : shownItems(edit)) {
            if (item.enabled)
                names.append(item.text.section(u' ', 0, 0));
        }
        return names;
    };

    // Nothing takes text while the focus is on the version list.
    QVERIFY(openMenu(2, edit));
    // Undo is enabled because initTestCase left one entry on the undo stack.
    QCOMPARE(enabled(), QStringList{QStringLiteral("Undo")});
    closeMenu(edit);

    // A line of the comparison: selectable, not editable.
    QTRY_VERIFY(find(QStringLiteral("changesTab")));
    // Clicks the changes tab at its horizontal centre, five pixels below its top.
    QTest::mouseClick(m_window, Qt::LeftButton, {},
                      find(QStringLiteral("changesTab"))
                          ->mapToScene({find(QStringLiteral("changesTab"))->width() / 2, 5})
                          .toPoint());
    QTRY_VERIFY(find(QStringLiteral("lineText")));
    QQuickItem *root = m_window->contentItem();
    // Takes the first shown line with non-blank text, so an empty line cannot be clicked and later
    // compared as an empty string.
    QQuickItem *line = ViewTestKit::itemsWhere(root, [](QQuickItem *item) {
                           return item->objectName() == u"lineText" && ViewTestKit::isShown(item) &&
                                  !item->property("text").toString().trimmed().isEmpty();
                       }).value(0);
    QVERIFY(line);
    QQuickItem *comparison = find(QStringLiteral("diffView"));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, line->mapToScene({2, 5}).toPoint());
    QTRY_VERIFY(comparison->hasActiveFocus());
    QVERIFY(openMenu(2, edit));
    // With the focus on the comparison but nothing selected yet, Select All is offered and Copy is
    // not.
    QCOMPARE(enabled(), (QStringList{QStringLiteral("Undo"), QStringLiteral("Select")}));
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("selectAll")),
                              "trigger");
    const QString selected = comparison->property("selectedText").toString();
    // The clicked line's text must be part of the whole selection that Select All made.
    QVERIFY(selected.contains(line->property("text").toString()));
    closeMenu(edit);
    QVERIFY(openMenu(2, edit));
    screenshot(QStringLiteral("menu-edit-on-selected-text"));
    QCOMPARE(enabled(), (QStringList{QStringLiteral("Undo"), QStringLiteral("Copy"),
                                     QStringLiteral("Select")}));
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("copy")), "trigger");
    closeMenu(edit);
    // The clipboard is compared only after the menu has closed, with the text Select All chose.
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);

    // Tab reaches the comparison from the picker above it; Shift and the arrows select there,
    // and Copy follows.
    comparison->findChild<DiffSelection *>()->clear();
    find(QStringLiteral("changesTab"))->forceActiveFocus(Qt::TabFocusReason);
    // Tabs at most ten times, so a focus chain that never reaches the comparison fails the verify
    // that follows instead of looping forever.
    for (int i = 0; i < 10 && !comparison->hasActiveFocus(); ++i)
        key(Qt::Key_Tab);
    QVERIFY(comparison->hasActiveFocus());
    QVERIFY(!comparison->property("hasSelection").toBool());
    // Shift+Down and then Shift+End extend the selection across a line break, which the newline
    // check on the clipboard confirms.
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(comparison->property("hasSelection").toBool());
    QVERIFY(openMenu(2, edit));
    QCOMPARE(enabled(), (QStringList{QStringLiteral("Undo"), QStringLiteral("Copy"),
                                     QStringLiteral("Select")}));
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("copy")), "trigger");
    closeMenu(edit);
    QCOMPARE(QGuiApplication::clipboard()->text(), comparison->property("selectedText").toString());
    QVERIFY(QGuiApplication::clipboard()->text().contains(u'\n'));

    // With the focus on the comparison, the menus' shortcuts still work.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, line->mapToScene({2, 5}).toPoint());
    QTRY_VERIFY(comparison->hasActiveFocus());
    // Ctrl+? is the Help shortcut; it must act even while the comparison holds the focus.
    QTest::keySequence(m_window, QKeySequence(QStringLiteral("Ctrl+?")));
    QTRY_VERIFY(m_model->showHelp());
    // Turns help off again so that later tests start without it.
    m_model->setShowHelp(false);
    activateMainWindow();
}

void AppMenus::menusOpenFromTheKeyboard()
{
    // From a read-only text, as from anywhere in the window.
    QVERIFY(focusPreviewText());
    // Each title shows its mnemonic underlined, and Alt with that letter opens its menu.
    const QList<std::tuple<int, QString, int>> titles{
        {0, QStringLiteral("appMenu"), Qt::Key_Y},  {1, QStringLiteral("fileMenu"), Qt::Key_F},
        {2, QStringLiteral("editMenu"), Qt::Key_E}, {3, QStringLiteral("versionsMenu"), Qt::Key_V},
        {4, QStringLiteral("helpMenu"), Qt::Key_H},
    };
    auto *bar = m_window->property("menuBar").value<QQuickItem *>();
    for (const auto &[index, name, letter] : titles) {
        QObject *opened = menu(name);
        // Alt with the title's letter is sent to the main window while the preview text holds the
        // keyboard.
        key(letter, Qt::AltModifier);
        QVERIFY2(QTest::qWaitFor([&] { return opened->property("opened").toBool(); }),
                 qPrintable(name));
        QQuickItem *title = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title),
                                  Q_ARG(int, index));
        QVERIFY(title->property("highlighted").toBool());
        // Position 1 is the File menu; only it is photographed at two window sizes, and the window
        // is then set back to the size it had.
        if (index == 1) {
            // The menu and its underlined titles at the window's smallest and a larger size.
            const QSize size = m_window->size();
            for (const QSize &shown : {QSize(860, 560), QSize(1280, 800)}) {
                m_window->resize(shown);
                QTRY_COMPARE(m_window->size(), shown);
                screenshot(QStringLiteral("menu-file-from-the-keyboard-%1x%2")
                               .arg(shown.width())
                               .arg(shown.height()));
            }
            m_window->resize(size);
            // The menu must survive both resizes and still be open.
            QVERIFY(opened->property("opened").toBool());
        }
        // Escape must close the menu and leave no highlight on its title, which the next mnemonic
        // relies on.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!opened->property("visible").toBool());
        QTRY_VERIFY(!title->property("highlighted").toBool());
    }

    // F10 opens the first menu; About is then two keys away.
    key(Qt::Key_F10);
    QObject *app = menu(QStringLiteral("appMenu"));
    QTRY_VERIFY(app->property("opened").toBool());
    // Down and then Return reach and trigger About, which the about window's appearance confirms.
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    QQuickWindow *about = shownWindow(QStringLiteral("aboutWindow"));
    QVERIFY(about);
    QTRY_VERIFY(!app->property("visible").toBool());
    // Escape is sent to the about window itself, since that window now holds the keyboard.
    key(Qt::Key_Escape, Qt::NoModifier, about);
    QTRY_VERIFY(!about->isVisible());
    activateMainWindow();
}

void AppMenus::escapeLeavesTheBarAndTheSelection()
{
    QQuickItem *text = focusPreviewText();
    QVERIFY(text);
    // Ctrl+A selects the whole preview; its selected text is kept to compare after each Escape.
    key(Qt::Key_A, Qt::ControlModifier);
    const QString selected = text->property("selectedText").toString();
    QVERIFY(!selected.isEmpty());

    // A click on a title opens its menu; Escape closes it, and the bar is as before: no title
    // highlighted, the text keeps the keyboard and its selection, and the Edit menu acts on it.
    QObject *edit = menu(QStringLiteral("editMenu"));
    QObject *versions = menu(QStringLiteral("versionsMenu"));
    // Two rounds show that Escape leaves the bar ready to open a menu again, and that each time
    // the focus and the selection return to the text.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(openMenu(3, versions));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!versions->property("visible").toBool());
        QTRY_VERIFY(text->hasActiveFocus());
        QCOMPARE(text->property("selectedText").toString(), selected);
    }
    auto *bar = m_window->property("menuBar").value<QQuickItem *>();
    // Every title is checked, because a highlight could stay on a title other than the one
    // clicked.
    for (int index = 0; index < bar->property("count").toInt(); ++index) {
        QQuickItem *title = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title),
                                  Q_ARG(int, index));
        QVERIFY(!title->property("highlighted").toBool());
    }
    screenshot(QStringLiteral("menu-closed-by-escape"));

    // The next click on a title opens its menu at once.
    QVERIFY(openMenu(2, edit));
    QStringList enabled;
    for (const ShownItem &item : shownItems(edit)) {
        if (item.enabled)
            enabled.append(item.text.section(u' ', 0, 0));
    }
    QCOMPARE(enabled, (QStringList{QStringLiteral("Undo"), QStringLiteral("Copy"),
                                   QStringLiteral("Select")}));
    // Clears the clipboard first, so that the comparison afterwards proves Copy wrote the
    // selection.
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("copy")), "trigger");
    // Triggering an item closes its menu; the clipboard is read only once the menu has closed.
    QTRY_VERIFY(!edit->property("visible").toBool());
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);
}

// The test matches on these row tags by name, so a renamed row must also be renamed in its branch.
// Restore comes before Undo, so the undo stack ends the table at the size it began with.
void AppMenus::menuKeysActFromAReadOnlyText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("Quick Look") << int(Qt::Key_Y) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Replace Current…")
        << int(Qt::Key_R) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Restore a Copy") << int(Qt::Key_R) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Undo") << int(Qt::Key_Z) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Check Again") << int(Qt::Key_R)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    QTest::newRow("Help") << int(Qt::Key_Question) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Open…") << int(Qt::Key_O) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Quit") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void AppMenus::menuKeysActFromAReadOnlyText()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // The data tag picks the branch that checks this row's effect.
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QVERIFY(waitUntilIdle(*m_model));
    QQuickItem *text = focusPreviewText();
    QVERIFY(text);
    // The text still takes the keys of selecting and copying.
    this->key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!text->property("selectedText").toString().isEmpty());

    // The undo count, the scan signals and the quit count are captured before the key, so each
    // branch can measure its own effect.
    const qsizetype restores = m_model->undoStack().size();
    QSignalSpy scans(m_model, &AppModel::scanTaskChanged);
    const qsizetype quits = m_quits->size();
    this->key(key, modifiers);
    if (row == u"Quick Look") {
        QTRY_VERIFY(m_model->quickLookURL());
        QVERIFY(shownWindow(QStringLiteral("quickLookWindow")));
        // Clears the Quick Look URL so that later rows start without a preview.
        m_model->setQuickLookURL(std::nullopt);
    } else if (row == u"Replace Current…") {
        QTRY_VERIFY(m_model->confirmReplace());
        m_model->setConfirmReplace(std::nullopt);
    } else if (row == u"Restore a Copy") {
        QVERIFY(waitUntilIdle(*m_model));
        // Waits for the model to be idle first; Restore must add exactly one undo entry, and Undo
        // then removes exactly one.
        QTRY_COMPARE(m_model->undoStack().size(), restores + 1);
    } else if (row == u"Undo") {
        QVERIFY(waitUntilIdle(*m_model));
        QTRY_COMPARE(m_model->undoStack().size(), restores - 1);
    } else if (row == u"Check Again") {
        QTRY_VERIFY(!scans.isEmpty());
        QVERIFY(waitForScan(*m_model, 60'000));
    } else if (row == u"Help") {
        QTRY_VERIFY(m_model->showHelp());
        m_model->setShowHelp(false);
    } else if (row == u"Open…") {
        QFileDialog *panel = nullptr;
        // Open shows a QFileDialog as the active modal widget; it is rejected and its
        // disappearance awaited, so no dialog stays open for later tests.
        QTRY_VERIFY((panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
        panel->reject();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    } else if (row == u"Quit") {
        // The quit only shows up in the spy, so the application keeps running for the next rows.
        QTRY_COMPARE(m_quits->size(), quits + 1);
    }
    activateMainWindow();
}

void AppMenus::closeWindowClosesTheKeyWindow()
{
    // Answers false for a missing window or one that never becomes active; otherwise Ctrl+W must
    // close the window while the main window stays visible.
    const auto closesWithCtrlW = [&](QQuickWindow *window) {
        if (!window)
            return false;
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        // An alert goes away altogether once closed.
        const QPointer<QQuickWindow> closing(window);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        return QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }) &&
               m_window->isVisible();
    };

    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("about")), "trigger");
    QVERIFY(closesWithCtrlW(shownWindow(QStringLiteral("aboutWindow"))));
    activateMainWindow();

    // Quick Look needs the selected version from initTestCase; the model's URL is awaited before
    // its window is looked up.
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("quickLook")),
                              "trigger");
    QTRY_VERIFY(m_model->quickLookURL());
    QVERIFY(closesWithCtrlW(shownWindow(QStringLiteral("quickLookWindow"))));
    // Closing the Quick Look window must also clear the model's Quick Look URL.
    QTRY_VERIFY(!m_model->quickLookURL());
    activateMainWindow();

    // Shows an alert built from these texts, which closesWithCtrlW then finds under the name
    // "alert".
    Alerts::show(
        {QStringLiteral("A title"), QStringLiteral("A sentence."), QStringLiteral("OK"), {}, {}});
    QVERIFY(closesWithCtrlW(shownWindow(QStringLiteral("alert"))));
    activateMainWindow();
}

// The same row tags name the keys as before; "Down" is the version list's key, which must not
// change the selection behind the confirmation.
void AppMenus::confirmationHoldsTheWindow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    QTest::newRow("Restore a Copy") << int(Qt::Key_R) << ctrl;
    QTest::newRow("Replace Current…") << int(Qt::Key_R) << (ctrl | Qt::ShiftModifier);
    QTest::newRow("Quick Look") << int(Qt::Key_Y) << ctrl;
    QTest::newRow("Check Again") << int(Qt::Key_R) << (ctrl | Qt::AltModifier);
    QTest::newRow("Open…") << int(Qt::Key_O) << ctrl;
    QTest::newRow("Undo") << int(Qt::Key_Z) << ctrl;
    QTest::newRow("Down") << int(Qt::Key_Down) << Qt::KeyboardModifiers();
    QTest::newRow("Quit") << int(Qt::Key_Q) << ctrl;
}

void AppMenus::confirmationHoldsTheWindow()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QVERIFY(waitUntilIdle(*m_model));
    // Needs a loaded item, a selected version with a location, and at least one undo entry;
    // otherwise Replace, Restore and Undo would be disabled before the confirmation ever opens.
    QVERIFY(m_model->item() && m_model->selectedVersion() && m_model->selectedVersion()->location);
    QVERIFY(!m_model->undoStack().isEmpty());
    const QString item = m_model->item()->url;
    const std::optional<QString> selection = m_model->selection();
    const qsizetype restores = m_model->undoStack().size();
    // Object names of the actions that the confirmation must disable; each is first required to
    // exist and to be enabled.
    const QStringList commands{QStringLiteral("restoreCopy"), QStringLiteral("replaceCurrent"),
                               QStringLiteral("quickLook"),   QStringLiteral("checkAgain"),
                               QStringLiteral("open"),        QStringLiteral("undo")};
    for (const QString &name : commands) {
        QVERIFY2(action(name), qPrintable(name));
        QVERIFY2(action(name)->property("enabled").toBool(), qPrintable(name));
    }

    // The confirmation asks; while it does, its menu items are disabled and their keys and the
    // list's do nothing: nothing is restored, scanned, previewed, chosen or undone behind it.
    this->key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(m_model->confirmReplace() && find(QStringLiteral("replaceButton")));
    for (const QString &name : commands)
        QVERIFY2(!action(name)->property("enabled").toBool(), qPrintable(name));
    // The spies are made after the confirmation has opened, so only what this row's key caused is
    // counted.
    QSignalSpy scans(m_model, &AppModel::scanTaskChanged);
    QSignalSpy quickLooks(m_model, &AppModel::quickLookURLChanged);
    const qsizetype quits = m_quits->size();
    this->key(key, modifiers);
    // The key's handling is processed and the model waited on until idle before anything is
    // checked; every check then requires that nothing changed.
    QCoreApplication::processEvents();
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(m_model->undoStack().size(), restores);
    QVERIFY(scans.isEmpty());
    QVERIFY(quickLooks.isEmpty());
    // No modal widget means Open showed no file dialog behind the confirmation.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(m_model->item() && m_model->item()->url == item);
    QCOMPARE(m_model->selection(), selection);
    QVERIFY(m_model->confirmReplace() && find(QStringLiteral("replaceButton")));
    // Quit still ends the run.
    if (row == u"Quit")
        QTRY_COMPARE(m_quits->size(), quits + 1);
    else
        QCOMPARE(m_quits->size(), quits);

    // Once it has closed, the commands act again.
    this->key(Qt::Key_Escape);
    QTRY_VERIFY(!m_model->confirmReplace());
    for (const QString &name : commands)
        QTRY_VERIFY2(action(name)->property("enabled").toBool(), qPrintable(name));
    activateMainWindow();
}

void AppMenus::otherWindowsTakeTheirKeysFromTheirText_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // What the key does: "closes" the window, or "quits".
    QTest::addColumn<QString>("effect");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    // Each of the two windows gets the same three rows: Escape and Ctrl+W close it, and Ctrl+Q
    // quits.
    for (const QString &window :
         {QStringLiteral("aboutWindow"), QStringLiteral("quickLookWindow")}) {
        const QByteArray name = window.toUtf8();
        QTest::addRow("%s: Escape", name.constData())
            << window << int(Qt::Key_Escape) << none << "closes";
        QTest::addRow("%s: Ctrl+W", name.constData())
            << window << int(Qt::Key_W) << ctrl << "closes";
        QTest::addRow("%s: Ctrl+Q", name.constData())
            << window << int(Qt::Key_Q) << ctrl << "quits";
    }
    // Space and Ctrl+Y close only Quick Look; from About, Ctrl+Y reaches the menu's Quick Look
    // instead.
    QTest::newRow("quickLookWindow: Space")
        << "quickLookWindow" << int(Qt::Key_Space) << none << "closes";
    QTest::newRow("quickLookWindow: Ctrl+Y")
        << "quickLookWindow" << int(Qt::Key_Y) << ctrl << "closes";
    QTest::newRow("aboutWindow: Ctrl+Y, the menu's Quick Look")
        << "aboutWindow" << int(Qt::Key_Y) << ctrl << "quickLook";
}

void AppMenus::otherWindowsTakeTheirKeysFromTheirText()
{
    QFETCH(QString, window);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, effect);

    // The window comes from its action: "about" for the about window, "quickLook" for any other.
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(window == u"aboutWindow"
                                                                 ? QStringLiteral("about")
                                                                 : QStringLiteral("quickLook")),
                              "trigger");
    QQuickWindow *shown = shownWindow(window);
    QVERIFY(shown);
    shown->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    // The text clicked is the about window's credits or Quick Look's preview; Ctrl+A must select
    // it, showing that the text holds the keyboard before the row's key is sent.
    QQuickItem *text = clickText(shown, window == u"aboutWindow" ? QStringLiteral("aboutCredits")
                                                                 : QStringLiteral("previewText"));
    QVERIFY(text);
    this->key(Qt::Key_A, Qt::ControlModifier, shown);
    QVERIFY(!text->property("selectedText").toString().isEmpty());

    const qsizetype quits = m_quits->size();
    this->key(key, modifiers, shown);
    if (effect == u"closes") {
        QTRY_VERIFY(!shown->isVisible());
    } else if (effect == u"quits") {
        QTRY_COMPARE(m_quits->size(), quits + 1);
        // The quit is only counted, so the window is closed here by hand.
        shown->close();
    } else {
        // Quick Look must have opened from the about window; its URL is cleared and the about
        // window closed.
        QTRY_VERIFY(m_model->quickLookURL());
        QVERIFY(shownWindow(QStringLiteral("quickLookWindow")));
        m_model->setQuickLookURL(std::nullopt);
        shown->close();
    }
    QTRY_VERIFY(!shown->isVisible());
    // Whichever way Quick Look closed, the model must also clear its URL.
    if (window == u"quickLookWindow")
        QTRY_VERIFY(!m_model->quickLookURL());
    activateMainWindow();
}

// Checks the about panel twice, so a layout that only fits on the first opening also fails.
void AppMenus::aboutPanelShowsAll()
{
    // The panel is as tall as what it holds, each time it opens: the icon and the name at the
    // top, the credits' last line at the bottom.
    for (int opening = 1; opening <= 2; ++opening) {
        QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("about")),
                                  "trigger");
        QQuickWindow *about = shownWindow(QStringLiteral("aboutWindow"));
        QVERIFY(about);
        // Waits a tenth of a second for the panel's layout to settle before its geometry is read.
        QTest::qWait(100);
        QQuickItem *root = about->contentItem();
        // Finds the first shown item under the panel with the given object name, or null.
        const auto named = [&](const QString &name) {
            return ViewTestKit::itemsWhere(root,
                                           [&](QQuickItem *item) {
                                               return item->objectName() == name &&
                                                      ViewTestKit::isShown(item);
                                           })
                .value(0);
        };
        QQuickItem *notice = named(QStringLiteral("aboutNotice"));
        QVERIFY(notice);
        QVERIFY(notice->property("text").toString().startsWith(u"©"));
        QVERIFY(!notice->property("truncated").toBool());
        QQuickItem *credits = named(QStringLiteral("aboutCredits"));
        QVERIFY(credits);
        // The credits must end with their expected closing text, so none of them is missing from
        // the end.
        QVERIFY(credits->property("text").toString().endsWith(u"/mac/yestercopy"));
        // The credits' parent must start at or below the panel's top, and the credits must end at
        // or above its bottom.
        const QRectF column = ViewTestKit::ViewWindow::sceneBox(credits->parentItem());
        const QRectF last = ViewTestKit::ViewWindow::sceneBox(credits);
        QVERIFY2(column.top() >= 0, qPrintable(QString::number(column.top())));
        QVERIFY2(last.bottom() <= about->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(last.bottom()).arg(about->height())));
        // Its last line is drawn inside it.
        QVERIFY(credits->property("contentHeight").toReal() <= last.height() + 0.5);
        // The panel's width is fixed at 380, whatever it holds.
        QCOMPARE(about->width(), 380);
        screenshot(QStringLiteral("about-panel-%1").arg(opening), about);
        // Closing the panel each time means the second opening lays it out anew.
        about->close();
        QTRY_VERIFY(!about->isVisible());
        activateMainWindow();
    }
}

// Supplies main(), which runs initTestCase, then each private slot in declaration order, once per
// data row, then cleanupTestCase.
QTEST_MAIN(AppMenus)
#include "tst_appmenus.moc"
