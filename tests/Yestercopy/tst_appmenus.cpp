#include "Alerts.h"
#include "AppDelegate.h"
#include "AppTestKit.h"
#include "ModelTestKit.h"
#include "ViewTestKit.h"
#include "YestercopyApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace ModelTestKit;

/// The application's menu bar in its window, in a Spanish session: every menu opened as the user
/// opens it, the Edit menu on the comparison's text, and Close Window in each of the
/// application's windows.
class AppMenus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void menusReadWhole();
    void editMenuActsOnTheFocusedText();
    void closeWindowClosesTheKeyWindow();
    void aboutPanelNotice();

private:
    [[nodiscard]] QString home(const QString &relative) const { return m_demo.home(relative); }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return m_demo.find(name); }
    [[nodiscard]] QObject *menu(const QString &name) const
    {
        return m_window->findChild<QObject *>(name);
    }
    /// Opens the bar's menu at `index` with a click on its title, as the user does.
    bool openMenu(int index, QObject *opened);
    void closeMenu(QObject *opened);
    void screenshot(const QString &state, QQuickWindow *window = nullptr)
    {
        m_demo.screenshot(state, window);
    }
    [[nodiscard]] QQuickWindow *shownWindow(const QString &name) const
    {
        return DemoApp::shownWindow(name);
    }
    void activateMainWindow() { m_demo.activate(); }

    DemoApp m_demo;
    AppModel *m_model = nullptr;
    QQuickWindow *m_window = nullptr;
};

namespace {

// The menu's items: the shown title, whether it is cut short, its shortcut.
struct ShownItem
{
    QString text;
    bool truncated = false;
    QString shortcut;
    bool enabled = false;
};

QList<ShownItem> shownItems(QObject *menu)
{
    QList<ShownItem> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (!item || !item->property("shortcutText").isValid())
            continue;
        auto *content = item->property("contentItem").value<QQuickItem *>();
        const QQuickItem *label = content->childItems().value(0);
        items.append({item->property("text").toString(), label->property("truncated").toBool(),
                      item->property("shortcutText").toString(),
                      item->property("enabled").toBool()});
    }
    return items;
}

} // namespace

void AppMenus::initTestCase()
{
    m_demo.start();
    if (QTest::currentTestFailed())
        return;
    m_model = m_demo.model();
    m_window = m_demo.window();

    // A file with versions, and a copy restored from one, so that Undo names it.
    m_demo.drop({QUrl::fromLocalFile(home(QStringLiteral("Documents/Notes.txt")))});
    QTRY_VERIFY(m_model->item());
    QVERIFY(waitForScan(*m_model, 60'000));
    QVERIFY(waitForDetail(*m_model));
    QTest::keyClick(m_window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(waitUntilIdle(*m_model));
    QCOMPARE(m_model->undoStack().size(), 1);
}

void AppMenus::cleanupTestCase()
{
    m_demo.stop();
}

bool AppMenus::openMenu(int index, QObject *opened)
{
    auto *bar = m_window->property("menuBar").value<QQuickItem *>();
    QQuickItem *title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, index));
    if (!title)
        return false;
    QTest::mouseClick(m_window, Qt::LeftButton, {},
                      title->mapToScene({title->width() / 2, title->height() / 2}).toPoint());
    return QTest::qWaitFor([&] { return opened->property("opened").toBool(); });
}

void AppMenus::closeMenu(QObject *opened)
{
    QMetaObject::invokeMethod(opened, "close");
    QTRY_VERIFY(!opened->property("visible").toBool());
}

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
        QCOMPARE(texts, menus[index].second);
        closeMenu(opened);
    }
}

void AppMenus::editMenuActsOnTheFocusedText()
{
    QObject *edit = menu(QStringLiteral("editMenu"));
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
    QCOMPARE(enabled(), QStringList{QStringLiteral("Undo")});
    closeMenu(edit);

    // A line of the comparison: selectable, not editable.
    QTRY_VERIFY(find(QStringLiteral("changesTab")));
    QTest::mouseClick(m_window, Qt::LeftButton, {},
                      find(QStringLiteral("changesTab"))
                          ->mapToScene({find(QStringLiteral("changesTab"))->width() / 2, 5})
                          .toPoint());
    QTRY_VERIFY(find(QStringLiteral("lineText")));
    QQuickItem *root = m_window->contentItem();
    QQuickItem *line = ViewTestKit::itemsWhere(root, [](QQuickItem *item) {
                           return item->objectName() == u"lineText" && ViewTestKit::isShown(item) &&
                                  !item->property("text").toString().trimmed().isEmpty();
                       }).value(0);
    QVERIFY(line);
    QQuickItem *comparison = find(QStringLiteral("diffView"));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, line->mapToScene({2, 5}).toPoint());
    QTRY_VERIFY(comparison->hasActiveFocus());
    QVERIFY(openMenu(2, edit));
    QCOMPARE(enabled(), (QStringList{QStringLiteral("Undo"), QStringLiteral("Select")}));
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("selectAll")),
                              "trigger");
    const QString selected = comparison->property("selectedText").toString();
    QVERIFY(selected.contains(line->property("text").toString()));
    closeMenu(edit);
    QVERIFY(openMenu(2, edit));
    screenshot(QStringLiteral("menu-edit-on-selected-text"));
    QCOMPARE(enabled(), (QStringList{QStringLiteral("Undo"), QStringLiteral("Copy"),
                                     QStringLiteral("Select")}));
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("copy")), "trigger");
    closeMenu(edit);
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);

    // With the focus on the comparison, the menus' shortcuts still work.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, line->mapToScene({2, 5}).toPoint());
    QTRY_VERIFY(comparison->hasActiveFocus());
    QTest::keySequence(m_window, QKeySequence(QStringLiteral("Ctrl+?")));
    QTRY_VERIFY(m_model->showHelp());
    m_model->setShowHelp(false);
    activateMainWindow();
}

void AppMenus::closeWindowClosesTheKeyWindow()
{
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

    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("quickLook")),
                              "trigger");
    QTRY_VERIFY(m_model->quickLookURL());
    QVERIFY(closesWithCtrlW(shownWindow(QStringLiteral("quickLookWindow"))));
    QTRY_VERIFY(!m_model->quickLookURL());
    activateMainWindow();

    Alerts::show(
        {QStringLiteral("A title"), QStringLiteral("A sentence."), QStringLiteral("OK"), {}, {}});
    QVERIFY(closesWithCtrlW(shownWindow(QStringLiteral("alert"))));
    activateMainWindow();
}

void AppMenus::aboutPanelNotice()
{
    QMetaObject::invokeMethod(m_window->findChild<QObject *>(QStringLiteral("about")), "trigger");
    QQuickWindow *about = shownWindow(QStringLiteral("aboutWindow"));
    QVERIFY(about);
    const auto labels = ViewTestKit::itemsWhere(about->contentItem(), [](QQuickItem *item) {
        return item->objectName() == u"aboutNotice" && ViewTestKit::isShown(item);
    });
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels[0]->property("text").toString().startsWith(u"©"));
    QVERIFY(!labels[0]->property("truncated").toBool());
    screenshot(QStringLiteral("about-panel"), about);
    about->close();
    activateMainWindow();
}

QTEST_MAIN(AppMenus)
#include "tst_appmenus.moc"
