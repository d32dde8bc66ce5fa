/*
 * Tests the shell's shared menu pieces: ShellLanguage's choice of language, ShellTexts' words, and
 * a MenuBaseline inside a window's menu bar with its Close Window item, help item, HelpMenu and
 * FittingMenu. Window tests build windowSource through showWindow, which waits until the window is
 * active because the Ctrl+W and Ctrl+? clicks act on the active window. menuItems reads menu
 * contents back through the meta-object. Expected texts follow m_language, so the same checks hold
 * in both language sessions. Several tests save screenshots under the program's screens folder,
 * with the language in each file name.
 */
#include "ShellLanguage.h"
#include "ShellTexts.h"

#include <QDesktopServices>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>

// Runs once per language: CTest starts it in an English and in a Spanish session.
namespace {

QString screenPath(const QString &name)
{
    // mkpath(".") creates the screens folder itself when it is missing; the path is returned
    // whether or not that worked.
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// Records the addresses QDesktopServices is asked to open, instead of a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every address passed to open, in the order it was asked for.
    QList<QUrl> opened;

public slots:
    // A slot, because setUrlHandler is given this method by name ("open") and calls it with the
    // URL.
    void open(const QUrl &url) { opened.append(url); }
};

// withHelp and helpShortcut are required properties, so this source can only be created through
// createWithInitialProperties. The baseline's help is helpDefinition only when withHelp, otherwise
// null. helpChosen counts how often that help item fires.
const char *windowSource = R"(
    import QtQuick
    import QtQuick.Controls
    import ShellBasics

    ApplicationWindow {
        id: window
        required property bool withHelp
        required property string helpShortcut
        property int helpChosen: 0
        width: 420
        height: 260

        menuBar: MenuBar {
            MenuBaseline {
                id: baseline
                close: CloseWindowAction {}
                help: window.withHelp ? helpDefinition : null
                Action { text: "Release Notes" }
                MenuSeparator {}
            }
            Menu {
                objectName: "file"
                title: "File"
                delegate: ShortcutMenuItem {}
                Action { text: "Open…"; shortcut: "Ctrl+O" }
                ShortcutMenuItem { action: baseline.closeWindow }
            }
            HelpMenu {
                objectName: "help"
                title: "Help"
                baseline: baseline
                Action { text: "Declared" }
            }
            FittingMenu {
                objectName: "edit"
                title: "Edit"
                Action { text: "Undo Replace “A rather long name of a file someone kept.txt”"; shortcut: "Ctrl+Z" }
                MenuSeparator {}
                Action { text: "Copy"; shortcut: "Ctrl+C" }
                Action { text: "Begin " + "very long ".repeat(40) + "end" }
            }
        }

        MenuHelp {
            id: helpDefinition
            appName: "Yestercopy"
            shortcut: window.helpShortcut
            onTriggered: window.helpChosen++
        }
    })";

struct ShownItem
{
    QString text;
    QString shortcut;
};

// Menus are QML types, so count and itemAt are reached through the meta-object. An item without
// text or shortcutText, such as a separator, gives empty strings, which is how the separator
// appears in the help menu's expected list.
QList<ShownItem> menuItems(QObject *menu)
{
    QList<ShownItem> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        items.append(
            {item->property("text").toString(), item->property("shortcutText").toString()});
    }
    return items;
}

} // namespace

class TestMenuBaseline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void languageRule_data();
    void languageRule();
    void hostLanguage_data();
    void hostLanguage();
    void texts();
    void menus_data();
    void menus();
    void helpOpensAddress();
    void menusFitTheirItems();
    void closeWindowClosesTheKeyWindow();

private:
    std::unique_ptr<QQuickWindow> showWindow(bool withHelp, const QString &helpShortcut);

    QString m_language;
    QQmlEngine m_engine;
};

void TestMenuBaseline::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // Any LANGUAGE starting with "es" selects Spanish; anything else, unset included, is English.
    // The module must agree, otherwise every check built from m_language would compare the wrong
    // texts.
    m_language = qEnvironmentVariable("LANGUAGE").startsWith(u"es") ? QStringLiteral("es")
                                                                    : QStringLiteral("en");
    QCOMPARE(ShellLanguage::moduleLanguage(), m_language);
}

void TestMenuBaseline::languageRule_data()
{
    QTest::addColumn<QStringList>("localizations");
    QTest::addColumn<QStringList>("preferredLocalizations");
    QTest::addColumn<QStringList>("userLanguages");
    QTest::addColumn<bool>("isApplication");
    QTest::addColumn<QString>("expected");

    // The columns follow the order of the facts that choose takes. The rows show these results. An
    // application follows its preferred localizations, ignoring the user's languages: es-MX gives
    // es, and French or Portuguese gives en. A tool uses its own Spanish; otherwise it takes the
    // first user language that is English or Spanish, so "fr-CA", "es-419", "en" gives es.
    // Identifiers without a language are skipped, and en is the result when nothing fits.
    const QStringList none;
    QTest::newRow("application in Mexican Spanish")
        << none << QStringList{"es-MX", "en"} << QStringList{"fr"} << true << "es";
    QTest::newRow("application in French, user also Spanish")
        << none << QStringList{"fr-FR"} << QStringList{"es-ES"} << true << "en";
    QTest::newRow("application in British English")
        << none << QStringList{"en-GB"} << none << true << "en";
    QTest::newRow("application without languages")
        << none << none << QStringList{"es"} << true << "en";
    QTest::newRow("application in Portuguese")
        << none << QStringList{"pt-BR"} << none << true << "en";
    QTest::newRow("tool with its own Spanish")
        << QStringList{"Base", "es"} << QStringList{"es"} << QStringList{"en"} << false << "es";
    QTest::newRow("tool with Base only: first user language that fits")
        << QStringList{"Base"} << QStringList{"en"} << QStringList{"fr-CA", "es-419", "en"} << false
        << "es";
    QTest::newRow("tool, user English before Spanish")
        << none << none << QStringList{"de", "en-US", "es"} << false << "en";
    QTest::newRow("tool, no language fits")
        << none << none << QStringList{"fr", "pt-PT"} << false << "en";
    QTest::newRow("tool, no languages") << none << none << none << false << "en";
    QTest::newRow("identifier without a language")
        << none << none << QStringList{"not-a-language", "es"} << false << "es";
}

void TestMenuBaseline::languageRule()
{
    QFETCH(QStringList, localizations);
    QFETCH(QStringList, preferredLocalizations);
    QFETCH(QStringList, userLanguages);
    QFETCH(bool, isApplication);
    QFETCH(QString, expected);

    // The braces build the facts in the same field order as the data columns.
    QCOMPARE(ShellLanguage::choose(
                 {localizations, preferredLocalizations, userLanguages, isApplication}),
             expected);
}

void TestMenuBaseline::hostLanguage_data()
{
    QTest::addColumn<QStringList>("localizations");
    QTest::addColumn<QStringList>("userLanguages");
    QTest::addColumn<bool>("isApplication");
    QTest::addColumn<QString>("expected");

    // hostFacts derives the facts from the localizations and the user's languages. The rows show
    // that an application speaks Spanish only when it has an es localization, while a tool follows
    // the user even when untranslated.
    const QStringList none;
    QTest::newRow("English-only application, user Spanish")
        << none << QStringList{"es-ES", "es"} << true << "en";
    QTest::newRow("application in Spanish, user Mexican Spanish")
        << QStringList{"es"} << QStringList{"es-MX"} << true << "es";
    QTest::newRow("application in Spanish, user French then Spanish")
        << QStringList{"es"} << QStringList{"fr", "es"} << true << "es";
    QTest::newRow("application in English and Spanish, user French")
        << QStringList{"en", "es"} << QStringList{"fr-FR"} << true << "en";
    QTest::newRow("application in French, user French then Spanish")
        << QStringList{"fr"} << QStringList{"fr", "es"} << true << "en";
    QTest::newRow("tool translated into Spanish, user Spanish")
        << QStringList{"es"} << QStringList{"es"} << false << "es";
    QTest::newRow("untranslated tool, user Spanish") << none << QStringList{"es"} << false << "es";
}

void TestMenuBaseline::hostLanguage()
{
    QFETCH(QStringList, localizations);
    QFETCH(QStringList, userLanguages);
    QFETCH(bool, isApplication);
    QFETCH(QString, expected);

    QCOMPARE(ShellLanguage::choose(
                 ShellLanguage::hostFacts(localizations, userLanguages, isApplication)),
             expected);
}

void TestMenuBaseline::texts()
{
    // Both languages are checked in every run, whatever m_language is.
    QCOMPARE(ShellTexts::closeWindow(QStringLiteral("en")), QStringLiteral("Close Window"));
    QCOMPARE(ShellTexts::help(QStringLiteral("Yestercopy"), QStringLiteral("en")),
             QStringLiteral("Yestercopy Help"));
    QCOMPARE(ShellTexts::closeWindow(QStringLiteral("es")), QStringLiteral("Cerrar ventana"));
    QCOMPARE(ShellTexts::help(QStringLiteral("Yestercopy"), QStringLiteral("es")),
             QStringLiteral("Ayuda de Yestercopy"));
    // A name that looks like a placeholder is inserted as it is.
    QCOMPARE(ShellTexts::help(QStringLiteral("%2 %1"), QStringLiteral("es")),
             QStringLiteral("Ayuda de %2 %1"));
    // The module's language is used when none is given.
    QCOMPARE(ShellTexts::closeWindow(), ShellTexts::closeWindow(m_language));
}

std::unique_ptr<QQuickWindow> TestMenuBaseline::showWindow(bool withHelp,
                                                           const QString &helpShortcut)
{
    QQmlComponent component(&m_engine);
    component.setData(windowSource, QUrl());
    // Checked before creating, so a QML error is printed instead of being lost in a null object.
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"withHelp", withHelp}, {"helpShortcut", helpShortcut}}));
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(object.release()));
    window->show();
    window->requestActivate();
    // Callers QVERIFY the result, so a window that never becomes active fails the test rather than
    // letting later key clicks go astray.
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

void TestMenuBaseline::menus_data()
{
    QTest::addColumn<bool>("withHelp");
    QTest::addColumn<QString>("helpShortcut");

    // Only the first row gives Ctrl+? a help item to trigger, and only that row takes the two menu
    // screenshots.
    QTest::newRow("help with a shortcut") << true << "Ctrl+?";
    QTest::newRow("help without a shortcut") << true << "";
    QTest::newRow("no help") << false << "";
}

void TestMenuBaseline::menus()
{
    QFETCH(bool, withHelp);
    QFETCH(QString, helpShortcut);

    std::unique_ptr<QQuickWindow> window = showWindow(withHelp, helpShortcut);
    QVERIFY(window);
    QObject *fileMenu = window->findChild<QObject *>(QStringLiteral("file"));
    QObject *helpMenu = window->findChild<QObject *>(QStringLiteral("help"));
    QVERIFY(fileMenu && helpMenu);

    const QList<ShownItem> fileItems = menuItems(fileMenu);
    // File shows "Open…" and then the baseline's close item; its Ctrl+W comes from the action,
    // since the QML gives no shortcut there.
    QCOMPARE(fileItems.size(), 2);
    QCOMPARE(fileItems[1].text, ShellTexts::closeWindow(m_language));
    QCOMPARE(fileItems[1].shortcut, QStringLiteral("Ctrl+W"));

    const QList<ShownItem> helpItems = menuItems(helpMenu);
    QStringList helpTexts;
    for (const ShownItem &item : helpItems)
        helpTexts.append(item.text);
    if (withHelp) {
        // The help item, the baseline's further items, then what the menu declares itself.
        QCOMPARE(helpTexts, (QStringList{ShellTexts::help(QStringLiteral("Yestercopy"), m_language),
                                         QStringLiteral("Release Notes"), QString(),
                                         QStringLiteral("Declared")}));
        // The help item shows whatever shortcut MenuHelp was given, including none.
        QCOMPARE(helpItems[0].shortcut, helpShortcut);
    } else {
        // The standard help item: the application's page in the desktop's help viewer.
        QCOMPARE(helpTexts, (QStringList{ShellTexts::help(QGuiApplication::applicationDisplayName(),
                                                          m_language),
                                         QStringLiteral("Declared")}));
        QCOMPARE(helpItems[0].shortcut, QString());
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("help"), &recorder, "open");
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(helpMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                  Q_ARG(int, 0));
        QVERIFY(item);
        QMetaObject::invokeMethod(item->property("action").value<QObject *>(), "trigger");
        // Removed before the comparison, so a failed compare leaves no handler behind for later
        // tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("help"));
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("help:tst_menubaseline"))});
    }

    QTest::keyClick(window.get(), Qt::Key_Question, Qt::ControlModifier);
    // Ctrl+? fires help once only when a shortcut was given. The standard help item has no
    // shortcut, so the "no help" row also expects 0.
    QCOMPARE(window->property("helpChosen").toInt(), withHelp && !helpShortcut.isEmpty() ? 1 : 0);

    if (withHelp && !helpShortcut.isEmpty()) {
        // For example "file-menu-es.png" in a Spanish run.
        const QString suffix = QStringLiteral("-%1.png").arg(m_language);
        auto *bar = window->property("menuBar").value<QQuickItem *>();
        QVERIFY(bar);
        // Opened the way the user opens them: a click on the menu's title in the bar.
        const auto shoot = [&](int index, QObject *menu, const QString &name) {
            QQuickItem *title = nullptr;
            QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title),
                                      Q_ARG(int, index));
            QVERIFY(title);
            QTest::mouseClick(
                window.get(), Qt::LeftButton, {},
                title->mapToScene({title->width() / 2, title->height() / 2}).toPoint());
            // Waits for opened because the click opens the menu asynchronously. Closing and
            // waiting for it to hide keeps each screenshot to one menu.
            QTRY_VERIFY(menu->property("opened").toBool());
            QVERIFY(window->grabWindow().save(screenPath(name + suffix)));
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY(!menu->property("visible").toBool());
        };
        shoot(0, fileMenu, QStringLiteral("file-menu"));
        shoot(1, helpMenu, QStringLiteral("help-menu"));
    } else if (!withHelp) {
        auto *bar = window->property("menuBar").value<QQuickItem *>();
        QQuickItem *title = nullptr;
        // Index 1 is the Help menu's title, as in the shoot call above.
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem *, title), Q_ARG(int, 1));
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          title->mapToScene({title->width() / 2, title->height() / 2}).toPoint());
        QTRY_VERIFY(helpMenu->property("opened").toBool());
        QVERIFY(window->grabWindow().save(
            screenPath(QStringLiteral("help-menu-standard-%1.png").arg(m_language))));
        QMetaObject::invokeMethod(helpMenu, "close");
        QTRY_VERIFY(!helpMenu->property("visible").toBool());
    }

    // Ctrl+W asks the key window to close.
    QVERIFY(window->isVisible());
    // The window with the menu is itself the key window here, so Ctrl+W closes it.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
}

void TestMenuBaseline::helpOpensAddress()
{
    UrlRecorder recorder;
    // Recorded instead of handed to a browser; removed right after the trigger.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QQmlComponent component(&m_engine);
    component.setData(R"(
        import ShellBasics
        MenuHelp { appName: "Yestercopy"; url: "https://maker.example/mac/yestercopy/help" }
    )",
                      QUrl());
    std::unique_ptr<QObject> help(component.create());
    QVERIFY2(help, qPrintable(component.errorString()));
    // A MenuHelp given only a url has no shortcut.
    QCOMPARE(help->property("shortcut").toString(), QString());
    QMetaObject::invokeMethod(help.get(), "trigger");
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(recorder.opened,
             QList<QUrl>{QUrl(QStringLiteral("https://maker.example/mac/yestercopy/help"))});
}

void TestMenuBaseline::menusFitTheirItems()
{
    std::unique_ptr<QQuickWindow> window = showWindow(true, QStringLiteral("Ctrl+?"));
    QVERIFY(window);
    // Enlarged so the window does not hold the Edit menu narrower than its own maximum width.
    window->resize(860, 560);
    QObject *edit = window->findChild<QObject *>(QStringLiteral("edit"));
    QVERIFY(edit);
    QMetaObject::invokeMethod(edit, "open");
    QTRY_VERIFY(edit->property("opened").toBool());
    QVERIFY(window->grabWindow().save(
        screenPath(QStringLiteral("fitting-menu-%1.png").arg(m_language))));

    // Each title and shortcut shows whole beside the other; only the title too long for any
    // menu is shortened, in its middle, so that both ends show.
    const qreal maximum = edit->property("maximumWidth").toReal();
    // The repeated "very long" title needs more than the maximum, so the menu stops at exactly
    // that width.
    QCOMPARE(edit->property("width").toReal(), maximum);
    // Item 1 is the separator and has no labels to check.
    for (int i : {0, 2, 3}) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(edit, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        QVERIFY(item);
        auto *content = item->property("contentItem").value<QQuickItem *>();
        const QList<QQuickItem *> labels = content->childItems();
        // Each item's content holds exactly two children: the title label, then the shortcut
        // label.
        QCOMPARE(labels.size(), 2);
        QQuickItem *label = labels[0];
        QQuickItem *keys = labels[1];
        // Only item 3 is shortened; item 0's long undo title still fits whole beside its shortcut.
        QCOMPARE(label->property("truncated").toBool(), i == 3);
        // The 0.5 margins allow for fractional positions in layout.
        QVERIFY(label->x() + label->width() <= keys->x() + 0.5);
        QVERIFY(keys->x() + keys->width() <= content->width() + 0.5);
        QVERIFY(item->x() + item->width() <= maximum);
    }

    // A menu of short items is as narrow as they are.
    QObject *help = window->findChild<QObject *>(QStringLiteral("help"));
    QMetaObject::invokeMethod(edit, "close");
    QMetaObject::invokeMethod(help, "open");
    QTRY_VERIFY(help->property("opened").toBool());
    // Less than half the maximum: the help items are short, and nothing widens the menu beyond
    // them.
    QVERIFY(help->property("width").toReal() < maximum / 2);
    // Index 2 is the separator between "Release Notes" and "Declared", so it is skipped.
    for (int i : {0, 1, 3}) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(help, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        QVERIFY(item);
        auto *content = item->property("contentItem").value<QQuickItem *>();
        QVERIFY2(!content->childItems()[0]->property("truncated").toBool(),
                 qPrintable(item->property("text").toString()));
    }
}

void TestMenuBaseline::closeWindowClosesTheKeyWindow()
{
    std::unique_ptr<QQuickWindow> window = showWindow(true, QStringLiteral("Ctrl+?"));
    QVERIFY(window);
    // Another window of the application, without a menu bar of its own, has the keyboard.
    QQuickWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // The key click goes to the window without a menu bar, yet Ctrl+W still closes it and leaves
    // the menu's own window shown.
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!other.isVisible());
    QVERIFY(window->isVisible());

    // Back in the menu's own window, Ctrl+W closes that one, once.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
}

QTEST_MAIN(TestMenuBaseline)
#include "tst_menubaseline.moc"
