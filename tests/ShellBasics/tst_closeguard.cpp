#include "CloseGuard.h"
#include "CloseWindowAction.h"
#include "WindowReader.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The application's main window: guarded by the reader in its content, with "Close Window" in
// its guarded form.
const char *mainSource = R"(
    import QtQuick
    import QtQuick.Controls
    import ShellBasics

    Window {
        title: "main"
        width: 320
        height: 200

        MenuBaseline {
            close: CloseWindowAction { kind: CloseWindowAction.Guarded }
        }
        Item {
            objectName: "view"
            anchors.fill: parent
            CloseGuardReader {}
        }
    })";

const char *otherSource = R"(
    import QtQuick
    Window { title: "other"; width: 200; height: 120 }
)";

} // namespace

class TestCloseGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowReader();
    void guardedWindow_data();
    void guardedWindow();
    void otherWindowsCloseNormally();
    void keyWindowAction();

private:
    std::unique_ptr<QQuickWindow> makeWindow(const char *source);
    bool activate(QQuickWindow *window);
    // The guarded main window and another one, both shown, the other one the key window.
    std::pair<std::unique_ptr<QQuickWindow>, std::unique_ptr<QQuickWindow>> mainAndOther();

    QQmlEngine m_engine;
    bool m_allow = true;
    int m_asked = 0;
};

void TestCloseGuard::initTestCase()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    CloseGuard::shared()->setShouldClose([this] {
        ++m_asked;
        return m_allow;
    });
}

void TestCloseGuard::init()
{
    m_allow = true;
    m_asked = 0;
}

std::unique_ptr<QQuickWindow> TestCloseGuard::makeWindow(const char *source)
{
    QQmlComponent component(&m_engine);
    component.setData(source, QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object.release()));
}

bool TestCloseGuard::activate(QQuickWindow *window)
{
    window->show();
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

std::pair<std::unique_ptr<QQuickWindow>, std::unique_ptr<QQuickWindow>>
TestCloseGuard::mainAndOther()
{
    std::unique_ptr<QQuickWindow> main = makeWindow(mainSource);
    std::unique_ptr<QQuickWindow> other = makeWindow(otherSource);
    if (!main || !other || !activate(main.get()) || !activate(other.get()))
        return {};
    return {std::move(main), std::move(other)};
}

void TestCloseGuard::windowReader()
{
    QQuickWindow first;
    QQuickWindow second;
    QList<QQuickWindow *> found;

    // Made in QML inside a window: reported once, when complete.
    QQmlComponent component(&m_engine);
    component.setData("import QtQuick\nimport ShellBasics\nItem { WindowReader {} }", QUrl());
    std::unique_ptr<QObject> view(component.beginCreate(m_engine.rootContext()));
    QVERIFY2(view, qPrintable(component.errorString()));
    auto *viewItem = qobject_cast<QQuickItem *>(view.get());
    auto *reader = viewItem->findChild<WindowReader *>();
    QVERIFY(reader);
    connect(reader, &WindowReader::found, this,
            [&found](QQuickWindow *window) { found.append(window); });
    viewItem->setParentItem(first.contentItem());
    QVERIFY(found.isEmpty());
    component.completeCreate();
    QCOMPARE(found, QList<QQuickWindow *>{&first});

    // Each move into a window is reported; leaving one is not.
    viewItem->setParentItem(second.contentItem());
    viewItem->setParentItem(nullptr);
    viewItem->setParentItem(first.contentItem());
    QCOMPARE(found, (QList<QQuickWindow *>{&first, &second, &first}));

    // Made in C++, outside any window: reported when it is put into one.
    WindowReader made;
    QSignalSpy spy(&made, &WindowReader::found);
    QVERIFY(spy.isEmpty());
    made.setParentItem(second.contentItem());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].value<QQuickWindow *>(), &second);
    viewItem->setParentItem(nullptr);
}

void TestCloseGuard::guardedWindow_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("allow");

    for (const char *way :
         {"close button", "Close Window", "close", "closeKeyWindow", "closeClicked from a view"}) {
        QTest::addRow("%s, refused", way) << QString::fromLatin1(way) << false;
        QTest::addRow("%s, allowed", way) << QString::fromLatin1(way) << true;
    }
}

void TestCloseGuard::guardedWindow()
{
    QFETCH(QString, way);
    QFETCH(bool, allow);

    std::unique_ptr<QQuickWindow> window = makeWindow(mainSource);
    QVERIFY(window);
    CloseGuard *guard = CloseGuard::shared();
    QCOMPARE(guard->main(), window.get());
    // Attaching again adds nothing: the guard is still asked once per request.
    guard->attach(window.get());
    QVERIFY(activate(window.get()));

    m_allow = allow;
    if (way == u"close button") {
        // What the window manager's close button does.
        window->close();
    } else if (way == u"Close Window") {
        QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    } else if (way == u"close") {
        QCOMPARE(guard->close(window.get()), allow);
    } else if (way == u"closeKeyWindow") {
        guard->closeKeyWindow();
    } else {
        guard->closeClicked(window->findChild<QQuickItem *>(QStringLiteral("view")));
    }
    QCOMPARE(m_asked, 1);
    QCOMPARE(window->isVisible(), !allow);
    if (!allow) {
        if (way == u"close button")
            QVERIFY(!window->grabWindow().isNull());
        window->setVisible(false);
    }
}

void TestCloseGuard::otherWindowsCloseNormally()
{
    auto [main, other] = mainAndOther();
    QVERIFY(main && other);
    QVERIFY(QGuiApplication::focusWindow() == other.get());
    m_allow = false;

    // The guarded "Close Window" closes the key window when it is not the guarded one, without
    // asking.
    CloseWindowAction(CloseWindowAction::Guarded).run();
    QVERIFY(!other->isVisible());
    QVERIFY(main->isVisible());
    QCOMPARE(m_asked, 0);

    // A view's close button in another window closes that window when allowed.
    QVERIFY(activate(other.get()));
    QQuickItem view(other->contentItem());
    CloseGuard::shared()->closeClicked(&view);
    QVERIFY(other->isVisible());
    m_allow = true;
    CloseGuard::shared()->closeClicked(&view);
    QVERIFY(!other->isVisible());
    QVERIFY(main->isVisible());
    main->setVisible(false);
}

void TestCloseGuard::keyWindowAction()
{
    auto [main, other] = mainAndOther();
    QVERIFY(main && other);
    QVERIFY(QGuiApplication::focusWindow() == other.get());
    m_allow = false;

    // The key window closes as its close button would: an unguarded one without asking...
    CloseWindowAction keyWindow;
    keyWindow.run();
    QVERIFY(!other->isVisible());
    QCOMPARE(m_asked, 0);
    // ...and the guarded one only when the guard allows.
    QVERIFY(activate(main.get()));
    keyWindow.run();
    QVERIFY(main->isVisible());
    QCOMPARE(m_asked, 1);
    main->setVisible(false);
}

QTEST_MAIN(TestCloseGuard)
#include "tst_closeguard.moc"
