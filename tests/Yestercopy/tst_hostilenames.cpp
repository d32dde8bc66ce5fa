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

// `inner` lies within `outer` (half a pixel of rounding aside).
bool within(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - 0.5 && inner.right() <= outer.right() + 0.5 &&
           inner.top() >= outer.top() - 0.5 && inner.bottom() <= outer.bottom() + 0.5;
}

// Where `text` draws its lines: its box, narrowed to its content on the side it aligns to.
QRectF drawnBox(QQuickItem *text)
{
    const QRectF box = ViewWindow::sceneBox(text);
    const qreal width = std::min(box.width(), text->property("contentWidth").toReal());
    return {box.left(), box.top(), width, box.height()};
}

QString describe(QQuickItem *item)
{
    const QRectF box = ViewWindow::sceneBox(item);
    return QStringLiteral("%1 at %2,%3 %4x%5, content %6")
        .arg(item->objectName())
        .arg(box.left())
        .arg(box.top())
        .arg(box.width())
        .arg(box.height())
        .arg(item->property("contentWidth").toReal());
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
    void staysInItsPlace_data();
    void staysInItsPlace();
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
    // Kept apart from the application's name that the system writes after it.
    QTRY_COMPARE(quickLook->title(), inSentence);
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

void HostileNames::staysInItsPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("screen");

    const std::pair<const char *, QString> names[] = {
        {"hebrew-first", QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd notes.txt")},
        {"rtl-override", QStringLiteral("Invoice \u202Etxt.exe")},
        {"255-bytes", QString(251, u'x') + QStringLiteral(".txt")},
        // 125 two-byte letters and the extension: 254 bytes.
        {"255-bytes-hebrew", QString(125, QChar(0x05d0)) + QStringLiteral(".txt")},
        {"stray-bytes", NativePath::decode("Caf\xe9 \xff menu.txt")},
    };
    for (const auto &[screen, name] : names) {
        for (const QSize size : {QSize(860, 560), QSize(1280, 800)})
            QTest::addRow("%s, %dx%d", screen, size.width(), size.height())
                << name << size
                << QStringLiteral("names-place-%1-%2").arg(QLatin1StringView(screen)).arg(size.width());
    }
}

void HostileNames::staysInItsPlace()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QString, screen);
    constexpr int alignLeft = Qt::AlignLeft;

    // The item has a backup and a newer local snapshot without it; a folder beside it lost an
    // entry of that name.
    World world;
    const QString stamp = QStringLiteral("2024-05-01-101500");
    const QString snapshotStamp = QStringLiteral("2024-05-02-090000");
    world.backup(stamp, name, QByteArray(256 * 1024, 'x'));
    world.current(name, "now\n");
    world.emptySnapshot(snapshotStamp);
    world.folderBackup(stamp, QStringLiteral("Folder"), {{name, "gone\n"}});
    world.current(QStringLiteral("Folder/kept.txt"), "kept\n");
    const auto model = world.model();
    model->openItem(world.onVolume(name), false);
    QVERIFY(waitForScan(*model) && waitForDetail(*model));

    ViewWindow shown(size);
    QVERIFY(shown.loadView(QStringLiteral("MainView"),
                           {{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
    const QRectF window(QPointF(0, 0), QSizeF(size));

    // The header: the name beside its icon, on one line, its end (the extension) kept.
    QQuickItem *header = shown.find("itemName");
    QCOMPARE(header->property("effectiveHorizontalAlignment").toInt(), alignLeft);
    QCOMPARE(shown.find("itemFolder")->property("effectiveHorizontalAlignment").toInt(),
             alignLeft);
    QCOMPARE(header->property("elide").toInt(), int(Qt::ElideMiddle));
    QCOMPARE(header->property("lineCount").toInt(), 1);
    QVERIFY2(ViewWindow::sceneBox(header).left() - ViewWindow::sceneBox(shown.find("itemIcon")).right()
                 <= 12.5,
             qPrintable(describe(header)));
    QVERIFY2(drawnBox(header).right() <= ViewWindow::sceneBox(shown.find("checkAgain")).left(),
             qPrintable(describe(header)));
    for (const char *button : {"checkAgain", "otherItem", "closeItem"})
        QVERIFY2(within(ViewWindow::sceneBox(shown.find(button)), window), button);

    // A mounted snapshot without the item says so inside the detail pane, however long the name.
    model->setSelection(World::snapshotID(snapshotStamp));
    QVERIFY(waitForMounts(*model));
    QQuickItem *missing = nullptr;
    QTRY_VERIFY((missing = shown.find("snapshotMissingItem")) && isShown(missing));
    (void)shown.grab();
    QQuickItem *pane = itemsWhere(shown.window().contentItem(), [](QQuickItem *item) {
                           return QByteArray(item->metaObject()->className())
                               .startsWith("VersionDetail");
                       }).value(0);
    QVERIFY(pane);
    QVERIFY2(within(drawnBox(missing), ViewWindow::sceneBox(pane)) &&
                 missing->property("contentWidth").toReal() <= missing->width() + 0.5,
             qPrintable(describe(missing)));
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-snapshot")).isEmpty());

    // A restore that fails keeps its reason in sight: a file-size limit makes the copy's
    // writes fail as a full disk would.
    model->setSelection(World::backupID(world.tree.path(QStringLiteral("backups/") + stamp)));
    QVERIFY(waitForDetail(*model));
    std::optional<TestSupport::FileSizeLimit> limit(std::in_place, 64 * 1024);
    QVERIFY(limit->isActive());
    model->restoreCopy(model->selectedVersion()->id());
    const bool idle = waitUntilIdle(*model);
    limit.reset();
    QVERIFY(idle);
    QVERIFY(model->toast() && model->toast()->isError);
    // The system's reason closes the message (the file-size limit's, or one about the name).
    QVERIFY2(model->toast()->text.section(QStringLiteral("\u201D: "), -1).size() > 4,
             qPrintable(model->toast()->text));
    QQuickItem *message = nullptr;
    QTRY_VERIFY((message = shown.find("toastText")) && isShown(message));
    (void)shown.grab();
    QVERIFY2(!message->property("truncated").toBool() &&
                 within(drawnBox(message), window),
             qPrintable(describe(message) + u' ' + model->toast()->text));
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-failure")).isEmpty());

    // The folder's row of the deleted entry: the name beside its symbol.
    model->openItem(world.onVolume(QStringLiteral("Folder")), true);
    QVERIFY(waitForScan(*model) && waitForDetail(*model));
    QQuickItem *entry = nullptr;
    QTRY_VERIFY((entry = shown.find("entryName")) && isShown(entry));
    QCOMPARE(entry->property("effectiveHorizontalAlignment").toInt(), alignLeft);
    QCOMPARE(shown.find("entryInfo")->property("effectiveHorizontalAlignment").toInt(), alignLeft);
    QCOMPARE(shown.find("itemName")->property("effectiveHorizontalAlignment").toInt(), alignLeft);
    QVERIFY(!shown.saveScreenshot(screen + QStringLiteral("-folder")).isEmpty());

    // No text that holds the name is pushed to the far edge by the name's own direction.
    const QString piece = NativePath::display(name).left(4);
    for (QQuickItem *text : textsHolding(shown.window(), piece))
        QVERIFY2(text->property("effectiveHorizontalAlignment").toInt() != Qt::AlignRight,
                 qPrintable(describe(text)));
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
