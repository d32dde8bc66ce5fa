#pragma once

#include <QObject>

#include <memory>

#include "InstanceChannel.h"
#include "ItemChooser.h"

class AppDelegate;
class AppModel;
class QQmlApplicationEngine;
class QQuickWindow;

/// The application: the one model, the one window "main" and the work around them at launch,
/// on a hand-over from a later launch and at quit.
class YestercopyApp final : public QObject
{
    Q_OBJECT

public:
    /// Sets the application's name, version and style; call once, before the application object.
    static void prepare();

    /// Runs the application with the arguments of `application`: hands them to a running
    /// instance and returns its exit status, or else becomes the running instance, shows the
    /// window and runs the event loop.
    static int exec();

    YestercopyApp();
    ~YestercopyApp() override;

    [[nodiscard]] AppModel *model() const { return m_model.get(); }

    /// The window "main"; null until start() has made it.
    [[nodiscard]] QQuickWindow *window() const;

    /// Loads the window and, once it shows, runs the launch work; false when the window cannot
    /// be made.
    bool start();

    /// Answers a later launch: the service's pasteboard, opened documents or a plain launch.
    [[nodiscard]] QString handOver(const InstanceChannel::Request &request);

private:
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<InstanceChannel> m_channel;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    ItemChooser m_chooser;
};
