#pragma once

#include "AppDelegate.h"
#include "ModelTestKit.h"
#include "ViewTestKit.h"
#include "YestercopyApp.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

/// The whole application in its window on the demo system, as the run command starts it: the
/// demo user's home as HOME and a runtime folder of the test's own for the hand-over socket and
/// the mount folders. For test programs built with YC_DEMO.
class DemoApp
{
public:
    /// Makes the demo and starts the application; returns once its window is active and its
    /// launch has finished. Check QTest::currentTestFailed() after it.
    void start()
    {
        YestercopyApp::prepare();
        m_root = ModelTestKit::makeDemoSystem(QStringLiteral(YC_DEMO),
                                              m_tree.path(QStringLiteral("demo")));
        QVERIFY(!m_root.isEmpty());
        qputenv("HOME", QFile::encodeName(home({})));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qunsetenv(name);
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));

        m_app = std::make_unique<YestercopyApp>();
        QSignalSpy launched(m_app->delegate(), &AppDelegate::launchFinished);
        QVERIFY(m_app->start());
        QVERIFY(window());
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        activate();
        QTRY_COMPARE_WITH_TIMEOUT(launched.size(), 1, 30000);
    }
    void stop() { m_app.reset(); }

    [[nodiscard]] YestercopyApp *app() const { return m_app.get(); }
    [[nodiscard]] AppModel *model() const { return m_app->model(); }
    [[nodiscard]] QQuickWindow *window() const { return m_app->window(); }
    /// The demo system's root.
    [[nodiscard]] const QString &root() const { return m_root; }
    /// `relative` in the demo user's home.
    [[nodiscard]] QString home(const QString &relative) const
    {
        return m_root + QStringLiteral("/Users/demo/") + relative;
    }

    /// The shown items of the main window named `name`, the dialogs in its overlay included.
    [[nodiscard]] QList<QQuickItem *> findAll(const QString &name) const
    {
        QQuickItem *root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return ViewTestKit::itemsWhere(root, [&](QQuickItem *item) {
            return item->objectName() == name && ViewTestKit::isShown(item);
        });
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return findAll(name).value(0); }

    /// Saves `shown` (the main window when null) as screens/<state>.png.
    void screenshot(const QString &state, QQuickWindow *shown = nullptr) const
    {
        QTest::qWait(100);
        QVERIFY((shown ? shown : window())
                    ->grabWindow()
                    .save(QDir(ViewTestKit::screensFolder())
                              .filePath(state + QStringLiteral(".png"))));
    }

    /// The shown top-level window with `name`, once it is shown; null when none shows.
    [[nodiscard]] static QQuickWindow *shownWindow(const QString &name)
    {
        QQuickWindow *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() == name && window->isVisible())
                    found = qobject_cast<QQuickWindow *>(window);
            }
            return found != nullptr;
        });
        return found;
    }

    /// Makes the main window active again, as after closing another window.
    void activate() const
    {
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    /// Drops `urls` on the middle of the main window.
    void drop(const QList<QUrl> &urls) const
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint middle(window()->width() / 2, window()->height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window(), &enter);
        QDragMoveEvent move(middle, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window(), &move);
        QDropEvent dropped(middle, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window(), &dropped);
        QCoreApplication::processEvents();
    }

private:
    TestSupport::TempTree m_tree;
    QTemporaryDir m_runtime;
    QString m_root;
    std::unique_ptr<YestercopyApp> m_app;
};
