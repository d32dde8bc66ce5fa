#include "Alerts.h"
#include "ModelTestKit.h"
#include "Names.h"
#include "NativePath.h"
#include "ViewTestKit.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

using namespace ModelTestKit;
using namespace ViewTestKit;

namespace {

constexpr int plainText = 0; // Text.PlainText

// Every item of `window`, the popups' overlay included.
QList<QQuickItem *> everyItem(QQuickWindow &window, const std::function<bool(QQuickItem *)> &test)
{
    QQuickItem *root = window.contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return itemsWhere(root, test);
}

// The shown text items of `window` whose text holds `fragment`.
QList<QQuickItem *> textsHolding(QQuickWindow &window, const QString &fragment)
{
    return everyItem(window, [&](QQuickItem *item) {
        return isShown(item) &&
               (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
               item->property("text").toString().contains(fragment);
    });
}

// The tooltip declared inside `control`.
QObject *toolTipOf(QObject *control)
{
    for (QObject *child : control->children()) {
        if (child->inherits("QQuickToolTip"))
            return child;
    }
    return nullptr;
}

QString accessibleText(QObject *item, QAccessible::Text kind)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(kind) : QString();
}

} // namespace

/// Names from the user's disk that look like markup, hide what follows them, or turn the text
/// around, through every place of the window that shows a name: each is drawn as its own
/// characters, whole, and never rewrites the sentence around it.
class HostileNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void inEveryPlace_data();
    void inEveryPlace();
    void alertsShowTheirTextsAsText();

private:
    std::unique_ptr<IsolatedHome> m_home;
};

void HostileNames::initTestCase()
{
    setUp();
    m_home = std::make_unique<IsolatedHome>();
}

void HostileNames::inEveryPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // the name as one line shows it; empty: the name itself
    QTest::addColumn<QString>("screen");

    QTest::newRow("bold, italic and an ampersand")
        << QStringLiteral("<b>bold<b> & <i>x.txt") << QString() << "names-markup";
    QTest::newRow("line break tag") << QStringLiteral("one<br>two.txt") << QString() << "names-br";
    QTest::newRow("comment opener")
        << QStringLiteral("seen<!--hidden.txt") << QString() << "names-comment";
    QTest::newRow("image tag") << QStringLiteral("<img src=x.png> pic.txt") << QString()
                               << "names-img";
    QTest::newRow("right-to-left override")
        << QStringLiteral("Invoice \u202Etxt.exe") << QString() << "names-rtl-override";
    QTest::newRow("newline") << QStringLiteral("first line\nsecond line.txt")
                             << QStringLiteral("first line\u21b5second line.txt")
                             << "names-newline";
}

void HostileNames::inEveryPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    QFETCH(QString, screen);
    const QString oneLine = line.isEmpty() ? name : line;
    // Kept apart from the words around it by a first-strong isolate and its closing mark.
    const QString inSentence = u'\u2068' + oneLine + u'\u2069';

    // The item is a file with an earlier copy; a folder beside it lost an entry of that name.
    World world;
    const QString stamp = QStringLiteral("2024-05-01-101500");
    world.backup(stamp, name, "then\n");
    world.current(name, "now\n");
    world.folderBackup(stamp, QStringLiteral("Folder"), {{name, "gone\n"}});
    world.current(QStringLiteral("Folder/kept.txt"), "kept\n");
    const auto model = world.model();
    model->openItem(world.onVolume(name), false);
    QVERIFY(waitForScan(*model) && waitForDetail(*model));
    const Version version = *model->selectedVersion();

    ViewWindow shown({1080, 700});
    QVERIFY(shown.loadView(QStringLiteral("MainView"),
                           {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    QQuickWindow &window = shown.window();

    // The header: the whole name on one line.
    QQuickItem *header = shown.find("itemName");
    QCOMPARE(header->property("text").toString(), oneLine);
    QCOMPARE(header->property("textFormat").toInt(), plainText);
    QCOMPARE(header->property("lineCount").toInt(), 1);
    QVERIFY(!header->property("truncated").toBool());

    // The Restore a Copy tooltip, drawn while the pointer rests on the button.
    QQuickItem *restore = shown.find("restoreCopy");
    const QString copyName = Names::copyName(name, version.date(), *version.location, false);
    const QString help = QStringLiteral("Copies this version next to the original as “%1”")
                             .arg(NativePath::inSentence(copyName));
    QCOMPARE(restore->property("help").toString(), help);
    QCOMPARE(accessibleText(restore, QAccessible::Description), help);
    // Hover effects are off on the offscreen platform.
    restore->setProperty("hoverEnabled", true);
    QTest::mouseMove(&window, ViewWindow::sceneBox(restore).center().toPoint());
    QObject *tip = toolTipOf(restore);
    QVERIFY(tip);
    QTRY_VERIFY(tip->property("visible").toBool());
    auto *tipText = tip->property("contentItem").value<QQuickItem *>();
    QCOMPARE(tipText->property("text").toString(), help);
    QCOMPARE(tipText->property("textFormat").toInt(), plainText);
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-tooltip")).isEmpty());
    QTest::mouseMove(&window, QPoint(5, window.height() - 5));

    // The replace confirmation names the item in its question.
    model->setConfirmReplace(version);
    QQuickItem *question = nullptr;
    QTRY_VERIFY((question = everyItem(window, [](QQuickItem *item) {
                                return isShown(item) && item->objectName() == u"replaceTitle";
                            }).value(0)));
    QCOMPARE(question->property("text").toString(),
             QStringLiteral("Replace “%1” with this version?").arg(inSentence));
    QCOMPARE(question->property("textFormat").toInt(), plainText);
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-replace")).isEmpty());
    model->setConfirmReplace(std::nullopt);

    // The Quick Look window's title.
    model->setQuickLookURL(*version.location);
    QQuickWindow *quickLook = nullptr;
    QTRY_VERIFY([&] {
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            if (top->objectName() == u"quickLookWindow" && top->isVisible())
                quickLook = qobject_cast<QQuickWindow *>(top);
        }
        return quickLook != nullptr;
    }());
    QTRY_COMPARE(quickLook->title(), oneLine);
    model->setQuickLookURL(std::nullopt);

    // The message bar after a restore: the copy's name kept apart from the sentence.
    model->restoreCopy(version.id());
    QVERIFY(waitUntilIdle(*model));
    QVERIFY(model->toast() && !model->toast()->isError);
    const QString restored = QFileInfo(model->undoStack().last().restored).fileName();
    QCOMPARE(model->toast()->text, QStringLiteral("Restored “%1” next to the original.")
                                       .arg(NativePath::inSentence(restored)));
    QQuickItem *message = nullptr;
    QTRY_VERIFY((message = shown.find("toastText")) && isShown(message));
    QCOMPARE(message->property("text").toString(), model->toast()->text);
    QCOMPARE(message->property("textFormat").toInt(), plainText);
    QCOMPARE(message->property("lineCount").toInt(), 1);
    // So is the Undo menu's title.
    QCOMPARE(model->undoTitle(), QStringLiteral("Restore a Copy of “%1”").arg(inSentence));
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-message")).isEmpty());

    // A folder's deleted entry of that name, and the message when it is put back.
    model->openItem(world.onVolume(QStringLiteral("Folder")), true);
    QVERIFY(waitForScan(*model) && waitForDetail(*model));
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = shown.find("entryName")) && isShown(entry));
    QCOMPARE(entry->property("text").toString(), oneLine);
    QCOMPARE(entry->property("textFormat").toInt(), plainText);
    QVERIFY(!entry->property("truncated").toBool());
    QVERIFY(accessibleText(shown.find("entryRow"), QAccessible::Name).startsWith(name));
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-folder")).isEmpty());
    shown.click(shown.find("entryRestore"));
    QVERIFY(waitUntilIdle(*model));
    QCOMPARE(model->toast()->text, QStringLiteral("Put “%1” back.").arg(inSentence));

    // Nowhere on the page is a piece of the name read as markup.
    const QString piece = name.left(4);
    for (QQuickItem *text : textsHolding(window, piece))
        QVERIFY2(text->property("textFormat").toInt() == plainText,
                 qPrintable(text->property("text").toString()));
}

void HostileNames::alertsShowTheirTextsAsText()
{
    const QString message = QStringLiteral("<b>bold<b> & <i>x <!-- 1.2");
    const QString information = QStringLiteral("<img src=x.png> line<br>break");
    QQuickWindow *alert =
        Alerts::show({message, information, QStringLiteral("OK"), QString(), nullptr});
    QVERIFY(alert);
    QVERIFY(QTest::qWaitForWindowExposed(alert));
    // The two texts are drawn as they are (the buttons hold only the alert's own words).
    for (const QString &shownText : {message, information}) {
        const QList<QQuickItem *> found = itemsWhere(alert->contentItem(), [&](QQuickItem *item) {
            return isShown(item) && item->inherits("QQuickText") &&
                   item->property("text").toString() == shownText;
        });
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->property("textFormat").toInt(), plainText);
    }
    QVERIFY(alert->grabWindow().save(QDir(screensFolder()).filePath("names-alert.png")));
    alert->close();
}

QTEST_MAIN(HostileNames)
#include "tst_hostilenames.moc"
