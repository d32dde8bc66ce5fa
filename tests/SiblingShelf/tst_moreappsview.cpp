#include "MoreAppsLanguage.h"
#include "MoreAppsList.h"
#include "MoreAppsLoader.h"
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
#include <QTemporaryDir>
#include <QTest>

// Runs once per language: CTest starts it with the environment of an English and of a Spanish
// session, and the catalogue picks its language from that.
namespace {

QList<QQuickItem *> itemsWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &test)
{
    QList<QQuickItem *> found;
    if (test(root))
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found.append(itemsWhere(child, test));
    return found;
}

bool isShown(QQuickItem *item)
{
    return item->isVisible() && item->height() > 0;
}

// The row buttons that are on screen, in order.
QList<QQuickItem *> shownRows(QQuickWindow *window)
{
    QList<QQuickItem *> rows = itemsWhere(window->contentItem(), [](QQuickItem *item) {
        return item->inherits("QQuickAbstractButton") && isShown(item);
    });
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({}).y() < b->mapToScene({}).y();
    });
    return rows;
}

QStringList shownTexts(QQuickWindow *window)
{
    QStringList texts;
    for (QQuickItem *item : itemsWhere(window->contentItem(), [](QQuickItem *item) {
             return item->inherits("QQuickText") && item->isVisible();
         }))
        texts.append(item->property("text").toString());
    return texts;
}

// The offscreen platform cannot raise windows and says so each time.
void expectRaises(int count)
{
    if (QGuiApplication::platformName() != u"offscreen")
        return;
    for (int i = 0; i < count; ++i)
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
}

QString screenshotPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

class TestMoreAppsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listView();
    void appStoreOnlyHost();
    void otherAppsWindow();

private:
    QQuickWindow *showList(MoreAppsList *list);

    QString m_language;
    QTemporaryDir m_home;
    QQmlEngine m_engine;
    std::vector<std::unique_ptr<QQuickWindow>> m_windows;
};

void TestMoreAppsView::initTestCase()
{
    // A cache folder of this run's own (the English and Spanish runs go side by side).
    QVERIFY(m_home.isValid());
    qputenv("XDG_CACHE_HOME", m_home.path().toUtf8());
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_language = qEnvironmentVariable("LANGUAGE").startsWith(u"es") ? QStringLiteral("es")
                                                                    : QStringLiteral("en");
    QCOMPARE(MoreAppsLanguage::current(), m_language);
}

QQuickWindow *TestMoreAppsView::showList(MoreAppsList *list)
{
    QQmlComponent component(&m_engine);
    component.setData(R"(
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
                      QUrl());
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"list", QVariant::fromValue(list)}}));
    if (!object) {
        qWarning() << component.errors();
        return nullptr;
    }
    auto *window = qobject_cast<QQuickWindow *>(object.release());
    m_windows.emplace_back(window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void TestMoreAppsView::listView()
{
    TestSupport::TempTree cache;
    int requests = 0;
    const MoreAppsLoader loader{QUrl(QStringLiteral("https://maker.example/mac/more-apps.json")),
                                cache.path(QStringLiteral("MoreApps")),
                                &MoreAppsLoader::defaultBundled,
                                [] { return QDateTime::currentDateTimeUtc(); },
                                [&requests](const QNetworkRequest &) {
                                    ++requests;
                                    return QtFuture::makeReadyFuture(MoreAppsTransportResult(
                                        MoreAppsTransportError{QStringLiteral("offline")}));
                                }};
    MoreAppsList list(
        MoreAppsConfig(QStringLiteral("yestercopy"), std::nullopt, true, std::nullopt, true),
        loader, false);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);

    QQuickWindow *window = showList(&list);
    QVERIFY(window);
    // Shown means refreshed (here: one attempt, which fails and changes nothing).
    QTRY_COMPARE(requests, 1);
    QCOMPARE(list.source(), MoreAppsSource::Bundled);

    const QList<QQuickItem *> rows = shownRows(window);
    QCOMPARE(rows.size(), list.rowCount() + 1);
    const QStringList texts = shownTexts(window);
    for (const MoreAppsEntry &entry : list.apps()) {
        QVERIFY(texts.contains(entry.localizedName(m_language)));
        QVERIFY(texts.contains(entry.localizedDetail(m_language)));
    }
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
    QTRY_VERIFY(shownTexts(window).contains(marked.apps[1].name));
    for (QQuickItem *text : itemsWhere(
             window->contentItem(), [](QQuickItem *item) { return item->inherits("QQuickText"); }))
        QCOMPARE(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
    marked.apps[1].name = original;
    list.apply(marked, MoreAppsSource::Bundled);

    const QImage shot = window->grabWindow();
    QCOMPARE(shot.size(), QSize(440, 400) * window->devicePixelRatio());
    QVERIFY(shot.save(screenshotPath("more-apps-" + m_language + ".png")));
}

void TestMoreAppsView::appStoreOnlyHost()
{
    TestSupport::TempTree cache;
    const MoreAppsLoader loader{QUrl(QStringLiteral("https://maker.example/mac/more-apps.json")),
                                cache.path(QStringLiteral("MoreApps")),
                                &MoreAppsLoader::defaultBundled,
                                [] { return QDateTime::currentDateTimeUtc(); },
                                {}};
    MoreAppsList list(
        MoreAppsConfig(QStringLiteral("other"), std::nullopt, false, std::nullopt, false), loader,
        false);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const MoreAppsEntry &entry : list.apps())
        QVERIFY(entry.isAppStore());

    QQuickWindow *window = showList(&list);
    QVERIFY(window);
    QCOMPARE(shownRows(window).size(), list.rowCount());
    const QStringList texts = shownTexts(window);
    QVERIFY(texts.contains(MoreAppsTexts::footer(false)));
    QVERIFY(!texts.contains(MoreAppsTexts::seeAll()));
}

void TestMoreAppsView::otherAppsWindow()
{
    QCoreApplication::setApplicationName(QStringLiteral("Yestercopy"));
    const MoreAppsConfig config = MoreAppsWindow::config();
    QCOMPARE(config.thisApp, QStringLiteral("yestercopy"));
    QCOMPARE(config.utmSource, QStringLiteral("yestercopy"));
    QVERIFY(config.isDirect);
    QVERIFY(config.allowsNetwork);

    // A check made just now keeps the window's list off the network.
    const MoreAppsLoader defaults = MoreAppsLoader::withDefaults();
    QVERIFY(defaults.cacheDirectory.startsWith(m_home.path()));
    defaults.saveMeta({std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()});
    QFile metaFile(defaults.metaFilePath());
    QVERIFY(metaFile.open(QIODevice::ReadOnly));
    const QByteArray meta = metaFile.readAll();

    QVERIFY(!MoreAppsWindow::window());
    expectRaises(3);
    MoreAppsWindow::show(&m_engine);
    QQuickWindow *window = MoreAppsWindow::window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->title(), MoreAppsTexts::title());
    QCOMPARE(window->size(), QSize(MoreAppsWindow::width, MoreAppsWindow::height));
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
    QVERIFY(window->grabWindow().save(screenshotPath("more-apps-window-" + m_language + ".png")));

    // Shown again, from C++ or from QML: the same window, where it was.
    const QPoint moved(37, 41);
    window->setPosition(moved);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    MoreAppsWindow::show(&m_engine);
    QCOMPARE(MoreAppsWindow::window(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->position(), moved);

    QQmlComponent helpButton(&m_engine);
    helpButton.setData("import QtQml\nimport SiblingShelf\n"
                       "QtObject { Component.onCompleted: MoreAppsWindow.show() }",
                       QUrl());
    std::unique_ptr<QObject> pressed(helpButton.create());
    QVERIFY2(pressed, qPrintable(helpButton.errorString()));
    QCOMPARE(MoreAppsWindow::window(), window);
    QCOMPARE(window->findChild<MoreAppsList *>(), list);
    int windows = 0;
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
