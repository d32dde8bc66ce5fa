/*
 * Tests the catalogue's list view, a view configured from QML, and the standalone other-apps
 * window, each shown in a real Qt Quick window. Helpers walk the item tree to find items by name,
 * type or visibility, order the row buttons by their place on screen, and check that the list fits
 * without scrolling. The test object owns one QML engine, a temporary cache home and every window
 * it makes. initTestCase must run first: it sets the cache folder, style, import path and language
 * that later checks compare against. Each test saves a screenshot named after the run's language.
 */
#include "MoreAppsLanguage.h"
#include "MoreAppsList.h"
#include "MoreAppsLoader.h"
#include "MoreAppsStyle.h"
#include "MoreAppsTexts.h"
#include "MoreAppsValidator.h"
#include "MoreAppsWindow.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs once per language: CTest starts it with the environment of an English and of a Spanish
// session, and the catalogue picks its language from that.
namespace {

// Depth-first, with each item before its children and children in childItems() order; root must
// not be null.
QList<QQuickItem *> itemsWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &test)
{
    QList<QQuickItem *> found;
    if (test(root))
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found.append(itemsWhere(child, test));
    return found;
}

QQuickItem *itemNamed(QQuickWindow *window, const QString &name)
{
    // Gives the first match in tree order, or null when nothing matches, so callers must check the
    // result.
    return itemsWhere(window->contentItem(),
                      [&name](QQuickItem *item) { return item->objectName() == name; })
        .value(0);
}

bool isShown(QQuickItem *item)
{
    // An item that is visible but has zero height counts as hidden.
    return item->isVisible() && item->height() > 0;
}

// The row buttons that are on screen, in order.
QList<QQuickItem *> shownRows(QQuickWindow *window)
{
    // Matches by class name, so buttons of any subclass of QQuickAbstractButton are found.
    QList<QQuickItem *> rows = itemsWhere(window->contentItem(), [](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton") && isShown(item);
    });
    // Sorting by the scene y of each top edge makes index 0 the topmost row and the last index the
    // bottom one, which the clicks in listView rely on.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({}).y() < b->mapToScene({}).y();
    });
    return rows;
}

QStringList shownTexts(QQuickWindow *window)
{
    QStringList texts;
    for (QQuickItem *item : itemsWhere(window->contentItem(), [](QQuickItem *item) {
             // Unlike shownRows, only the visible flag is checked here, so texts with zero height
             // still count.
             return item->inherits("QQuickText") && item->isVisible();
         }))
        texts.append(item->property("text").toString());
    return texts;
}

// The offscreen platform cannot raise windows and says so each time.
void expectRaises(int count)
{
    // On other platforms nothing is expected. ignoreMessage expects each message, so count must
    // equal the number of raises the test causes.
    if (QGuiApplication::platformName() != u"offscreen")
        return;
    for (int i = 0; i < count; ++i)
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
}

// Saves what the window shows as screens/<name>-<language>.png beside the test program.
void saveScreenshot(QQuickWindow *window, const QString &name, const QString &language)
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
    // mkpath(".") creates the folder itself and also succeeds when it already exists.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // For example, name "more-apps" and language "es" give screens/more-apps-es.png.
    QVERIFY(window->grabWindow().save(
        folder.filePath(name + u'-' + language + QStringLiteral(".png"))));
}

// The list fits its window: nothing to scroll, and below the footer at least the margin that
// stands above the section.
void verifyFits(QQuickWindow *window)
{
    const QList<QQuickItem *> flickables = itemsWhere(
        window->contentItem(), [](QQuickItem *item) { return item->inherits("QQuickFlickable"); });
    // Exactly one flickable is expected; a nested or missing one fails here.
    QCOMPARE(flickables.size(), 1);
    const QQuickItem *flickable = flickables.first();
    const qreal contentHeight = flickable->property("contentHeight").toReal();
    QVERIFY2(
        contentHeight <= flickable->height(),
        qPrintable(QStringLiteral("content %1 in %2").arg(contentHeight).arg(flickable->height())));
    // A contentY of 0 means the list has not been scrolled.
    QCOMPARE(flickable->property("contentY").toReal(), 0);

    const QQuickItem *section = itemNamed(window, QStringLiteral("section"));
    const QQuickItem *footer = itemNamed(window, QStringLiteral("footer"));
    QVERIFY(section && footer);
    const qreal top = section->mapToScene({}).y();
    // The gap between the footer's bottom edge and the window's bottom edge. For example, a
    // section at y 16 and a footer ending at 380 in a 400-high window give 20 below, which passes.
    const qreal bottom = window->height() - footer->mapToScene({0, footer->height()}).y();
    QVERIFY2(bottom >= top, qPrintable(QStringLiteral("%1 above, %2 below").arg(top).arg(bottom)));
}

} // namespace

class TestMoreAppsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listView();
    void configuredInQml();
    void otherAppsWindow();

private:
    QQuickWindow *showList(MoreAppsList *list);
    QQuickWindow *showView(const QByteArray &bindings);
    QQuickWindow *show(const QByteArray &qml, const QVariantMap &properties);

    // Either "es" or "en", as set in initTestCase.
    QString m_language;
    QTemporaryDir m_home;
    // Declared before m_windows, so the windows are destroyed first and the engine outlives every
    // object it created.
    QQmlEngine m_engine;
    // Owns each window that show() created, including those that never became exposed.
    std::vector<std::unique_ptr<QQuickWindow>> m_windows;
};

void TestMoreAppsView::initTestCase()
{
    // A cache folder of this run's own (the English and Spanish runs go side by side).
    QVERIFY(m_home.isValid());
    // Set before any loader is made, so the default cache directory falls under m_home, as
    // otherAppsWindow checks.
    qputenv("XDG_CACHE_HOME", m_home.path().toUtf8());
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // A LANGUAGE of "es_ES:es" gives "es"; anything else, including an unset variable, gives "en".
    m_language = qEnvironmentVariable("LANGUAGE").startsWith(u"es") ? QStringLiteral("es")
                                                                    : QStringLiteral("en");
    // Fails when the catalogue chose a different language from the environment than the test
    // expects.
    QCOMPARE(MoreAppsLanguage::current(), m_language);
}

// A 440 by 400 window around a list view that records the links it opens.
QQuickWindow *TestMoreAppsView::show(const QByteArray &qml, const QVariantMap &properties)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    // Ownership moves into m_windows before show(), so a window that is never exposed is still
    // deleted at teardown.
    auto *window = qobject_cast<QQuickWindow *>(object.release());
    m_windows.emplace_back(window);
    window->show();
    // Null here makes the caller's QVERIFY fail.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

QQuickWindow *TestMoreAppsView::showList(MoreAppsList *list)
{
    // The window's `opened` array collects each URL passed to openURL instead of opening it, and
    // the test reads it back through the "opened" property.
    return show(R"(
        import QtQuick
        import SiblingShelf

        Window {
            id: window
            required property MoreAppsList list
            property var opened: []
            width: 440
            height: 400
            MoreAppsListView {
                anchors.fill: parent
                list: window.list
                openURL: function (url) { window.opened.push(url.toString()) }
            }
        })",
                {{"list", QVariant::fromValue(list)}});
}

// The same window, with the view's properties bound as `bindings` says.
QQuickWindow *TestMoreAppsView::showView(const QByteArray &bindings)
{
    // `bindings` is spliced in as raw QML text inside the view's body, for example `config: ({ ...
    // })`.
    return show(R"(
        import QtQuick
        import SiblingShelf

        Window {
            width: 440
            height: 400
            MoreAppsListView {
                anchors.fill: parent
                )" + bindings +
                    R"(
            }
        })",
                {});
}

void TestMoreAppsView::listView()
{
    TestSupport::TempTree cache;
    // Counts network attempts made through the transport below.
    int requests = 0;
    const MoreAppsLoader loader{QUrl(QStringLiteral("https://maker.example/mac/more-apps.json")),
                                cache.path(QStringLiteral("MoreApps")),
                                &MoreAppsLoader::defaultBundled,
                                [] { return QDateTime::currentDateTimeUtc(); },
                                [&requests](const QNetworkRequest &) {
                                    ++requests;
                                    // Each request is answered at once with an "offline" error, so
                                    // the list keeps its bundled source.
                                    return QtFuture::makeReadyFuture(MoreAppsTransportResult(
                                        MoreAppsTransportError{QStringLiteral("offline")}));
                                }};
    MoreAppsList list(
        MoreAppsConfig(QStringLiteral("yestercopy"), std::nullopt, true, std::nullopt, true),
        loader, false);
    // Reports any breach of the item-model rules as a test failure for as long as it lives,
    // through the apply() calls below.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);

    QQuickWindow *window = showList(&list);
    QVERIFY(window);
    // Shown means refreshed (here: one attempt, which fails and changes nothing).
    QTRY_COMPARE(requests, 1);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);

    const QList<QQuickItem *> rows = shownRows(window);
    // One row more than there are entries: the last row is the one that opens the see-all link, as
    // the clicks below show.
    QCOMPARE(rows.size(), list.rowCount() + 1);
    const QStringList texts = shownTexts(window);
    for (const MoreAppsEntry &entry : list.apps()) {
        QVERIFY(texts.contains(entry.localizedName(m_language)));
        QVERIFY(texts.contains(entry.localizedDetail(m_language)));
    }
    // The app configured as this one is left out of its own list.
    QVERIFY(!texts.contains(QStringLiteral("Yestercopy")));
    QVERIFY(texts.contains(MoreAppsTexts::footer(true)));
    QVERIFY(texts.contains(MoreAppsTexts::seeAll()));
    if (m_language == u"es") {
        QVERIFY(texts.contains(QStringLiteral("Ledgerlark Cuentas")));
        QVERIFY(texts.contains(QStringLiteral("Ver todas las apps para Mac en maker.example")));
    } else {
        QVERIFY(texts.contains(QStringLiteral("Ledgerlark")));
        QVERIFY(texts.contains(QStringLiteral("See all Mac apps on maker.example")));
    }

    // Every row fits the window's width and the rows do not overlap.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QRectF box =
            rows[i]->mapRectToScene(QRectF(0, 0, rows[i]->width(), rows[i]->height()));
        QVERIFY(box.left() >= 0 && box.right() <= window->width());
        if (i > 0) {
            const QQuickItem *above = rows[i - 1];
            // The half-pixel slack allows for rounding of fractional positions.
            QVERIFY(above->mapToScene({0, above->height()}).y() <= box.top() + 0.5);
        }
    }

    // The first row is the first entry: a button that says where it leads and opens its link.
    QQuickItem *first = rows.first();
    const QModelIndex firstIndex = list.index(0);
    QCOMPARE(first->property("accessibleName").toString(),
             list.data(firstIndex, MoreAppsList::AccessibleNameRole).toString());
    QTest::mouseClick(window, Qt::LeftButton, {},
                      first->mapToScene({first->width() / 2, first->height() / 2}).toPoint());
    // The click order sets the order of `opened`: first entry, then the see-all row.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      rows.last()->mapToScene({rows.last()->width() / 2, 20}).toPoint());
    const QStringList opened = window->property("opened").toStringList();
    QCOMPARE(opened, (QStringList{list.data(firstIndex, MoreAppsList::LinkRole).toUrl().toString(),
                                  list.seeAllURL().toString()}));

    // A name from the feed that looks like markup is shown as it is written.
    MoreAppsFeed marked = *MoreAppsValidator::decode(*MoreAppsLoader::defaultBundled());
    const QString original = marked.apps[1].name;
    marked.apps[1].name = QStringLiteral("<b>Bold</b> <img src=\"https://127.0.0.1:9/x.png\">");
    list.apply(marked, MoreAppsSource::Cache);
    // The view need not update before apply() returns, so the check is polled.
    QTRY_VERIFY(shownTexts(window).contains(marked.apps[1].name));
    for (QQuickItem *text : itemsWhere(
             window->contentItem(), [](QQuickItem *item) { return item->inherits("QQuickText"); }))
        QCOMPARE(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
    marked.apps[1].name = original;
    // Puts the real name back under the bundled source, so the later checks and the screenshot see
    // the shipped feed.
    list.apply(marked, MoreAppsSource::Bundled);

    // Symbols in size 18, semibold; the footer in the caption size.
    const QList<QQuickItem *> symbols = itemsWhere(window->contentItem(), [](QQuickItem *item) {
        return item->objectName() == u"symbol" && item->isVisible();
    });
    // One symbol for each shown row, the see-all row included.
    QCOMPARE(symbols.size(), rows.size());
    for (const QQuickItem *symbol : symbols) {
        const QFont font = symbol->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), 18);
        QCOMPARE(font.weight(), QFont::DemiBold);
    }
    QCOMPARE(
        itemNamed(window, QStringLiteral("footer"))->property("font").value<QFont>().pixelSize(),
        MoreAppsStyle::captionSize);

    // The grab is in device pixels: a ratio of 2 gives 880 by 800.
    QCOMPARE(window->grabWindow().size(), QSize(440, 400) * window->devicePixelRatio());
    verifyFits(window);
    saveScreenshot(window, QStringLiteral("more-apps"), m_language);
}

void TestMoreAppsView::configuredInQml()
{
    // A host that describes itself in QML: the view makes its list once, from the cache or the
    // shipped copy, and with the network not allowed it never tries to download.
    const MoreAppsLoader defaults = MoreAppsLoader::withDefaults();
    // No recorded check yet; the same check at the end shows that no download was attempted.
    QVERIFY(!QFile::exists(defaults.metaFilePath()));
    QQuickWindow *window = showView(R"(config: ({ thisApp: "ledgerlark", isDirect: false,
                                                   allowsNetwork: false }))");
    QVERIFY(window);
    // The view is the first child of the window's content item.
    QQuickItem *view = window->contentItem()->childItems().value(0);
    auto *list = view->property("list").value<MoreAppsList *>();
    QVERIFY(list);
    // The view parents the list it made, so the list is deleted with the view.
    QCOMPARE(list->parent(), view);
    QCOMPARE(list->config(),
             MoreAppsConfig("ledgerlark", std::nullopt, false, std::nullopt, false));
    QCOMPARE(list->source(), MoreAppsSource::Bundled);
    QVERIFY(list->rowCount() > 0);
    for (const MoreAppsEntry &entry : list->apps())
        QVERIFY(entry.isAppStore() && entry.id != u"ledgerlark");

    // No extra row here: without direct distribution there is no see-all row, as the text checks
    // below confirm.
    QCOMPARE(shownRows(window).size(), list->rowCount());
    const QStringList texts = shownTexts(window);
    QVERIFY(texts.contains(MoreAppsTexts::footer(false)));
    QVERIFY(!texts.contains(MoreAppsTexts::seeAll()));
    verifyFits(window);
    saveScreenshot(window, QStringLiteral("more-apps-app-store-only"), m_language);

    // The configuration is read once: the view keeps its list.
    view->setProperty(
        "config", QVariantMap{{"thisApp", "other"}, {"isDirect", true}, {"allowsNetwork", false}});
    QCOMPARE(view->property("list").value<MoreAppsList *>(), list);
    // Showing the window again must not start a download either, which the meta file check below
    // confirms.
    window->close();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!QFile::exists(defaults.metaFilePath()));

    // A configuration that is not one makes no list, and says so.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("not a catalogue configuration")));
    QQuickWindow *mistaken =
        showView(R"(config: ({ thisApp: "other", isdirect: true, allowsNetwork: false }))");
    QVERIFY(mistaken);
    QVERIFY(!mistaken->contentItem()->childItems().value(0)->property("list").value<QObject *>());
    QCOMPARE(shownRows(mistaken).size(), 0);
}

void TestMoreAppsView::otherAppsWindow()
{
    // The application's name plays no part in its catalogue identity.
    QCoreApplication::setApplicationName(QStringLiteral("Yestercopy-Beta"));
    const MoreAppsConfig config = MoreAppsWindow::config();
    QCOMPARE(config.thisApp, QStringLiteral("yestercopy"));
    QCOMPARE(config.utmSource, QStringLiteral("yestercopy"));
    QVERIFY(config.isDirect);
    QVERIFY(config.allowsNetwork);

    // A check made just now keeps the window's list off the network.
    const MoreAppsLoader defaults = MoreAppsLoader::withDefaults();
    QVERIFY(defaults.cacheDirectory.startsWith(m_home.path()));
    // Records a check made just now, so the window's list sees no need to refresh.
    defaults.saveMeta({std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()});
    QFile metaFile(defaults.metaFilePath());
    QVERIFY(metaFile.open(QIODevice::ReadOnly));
    // Kept to compare with the file's contents at the end.
    const QByteArray meta = metaFile.readAll();

    QVERIFY(!MoreAppsWindow::window());
    // Three raises: the C++ show below, the one after closing, and the one from QML.
    expectRaises(3);
    MoreAppsWindow::show(&m_engine);
    QQuickWindow *window = MoreAppsWindow::window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->title(), MoreAppsTexts::title());
    QCOMPARE(window->size(), QSize(MoreAppsWindow::width, MoreAppsWindow::height));
    // Equal minimum, maximum and current sizes make the window fixed in size.
    QCOMPARE(window->minimumSize(), window->size());
    QCOMPARE(window->maximumSize(), window->size());
    QVERIFY(!(window->flags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(window->flags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(window->flags() & Qt::WindowCloseButtonHint);

    auto *list = window->findChild<MoreAppsList *>();
    QVERIFY(list);
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list->source(), MoreAppsSource::Bundled);
    QVERIFY(list->rowCount() > 0);
    for (const MoreAppsEntry &entry : list->apps())
        QVERIFY(entry.id != u"yestercopy");
    QVERIFY(!shownTexts(window).contains(QStringLiteral("Yestercopy")));
    QVERIFY(!shownTexts(window).contains(QStringLiteral("Yestercopy-Beta")));
    verifyFits(window);
    saveScreenshot(window, QStringLiteral("more-apps-window"), m_language);

    // Shown again, from C++ or from QML: the same window, where it was.
    const QPoint moved(37, 41);
    window->setPosition(moved);
    window->close();
    // Closing may take effect later, so it is polled.
    QTRY_VERIFY(!window->isVisible());
    MoreAppsWindow::show(&m_engine);
    QCOMPARE(MoreAppsWindow::window(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->position(), moved);

    QQmlComponent helpButton(&m_engine);
    helpButton.setData("import QtQml\nimport SiblingShelf\n"
                       "QtObject { Component.onCompleted: MoreAppsWindow.show() }",
                       QUrl());
    // Component.onCompleted runs during create(), so the window is shown again before create()
    // returns.
    std::unique_ptr<QObject> pressed(helpButton.create());
    QVERIFY2(pressed, qPrintable(helpButton.errorString()));
    QCOMPARE(MoreAppsWindow::window(), window);
    QCOMPARE(window->findChild<MoreAppsList *>(), list);
    int windows = 0;
    // Counting top-level windows by title shows that the QML call made no second window.
    for (QWindow *each : QGuiApplication::topLevelWindows())
        windows += each->title() == MoreAppsTexts::title() ? 1 : 0;
    QCOMPARE(windows, 1);

    // No download was attempted: the check time is untouched.
    metaFile.close();
    QVERIFY(metaFile.open(QIODevice::ReadOnly));
    QCOMPARE(metaFile.readAll(), meta);
}

QTEST_MAIN(TestMoreAppsView)
#include "tst_moreappsview.moc"
