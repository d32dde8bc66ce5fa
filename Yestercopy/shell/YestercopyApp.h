#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include "InstanceChannel.h"
#include "ItemChooser.h"

class AppDelegate;
class AppModel;
class OwnMountBase;
class QQmlApplicationEngine;
class QQuickWindow;

/// The application: the one model, the one window "main" and the work around them at launch,
/// on a hand-over from a later launch and at quit.
class YestercopyApp final : public QObject
{
    Q_OBJECT

public:
    /// Sets the application's name, version and style, and makes a file-size limit fail writes
    /// rather than end the process; call once, before the application object.
    static void prepare();

    /// Runs the application with the arguments `argv` that the application object left (its
    /// own options taken out; bytes as given): hands them to a running instance and returns its
    /// exit status, or else becomes the running instance, shows the window and runs the event
    /// loop.
    static int exec(int argc, char **argv);

    /// Once the window and the quit work are done: ends what worker threads still do for the
    /// run (tools running are killed, no tool starts any more) and waits until every pool is
    /// idle, at most `boundMs`; false when some work still runs.
    static bool endBackgroundWork(int boundMs);

    /// Hands `request` to the running instance through `channel`, unless this process becomes
    /// it: none then, else this launch's exit status. A running instance that takes nothing
    /// within `waitMs` (it is stopped or hangs) is reported on standard error and in an alert,
    /// which the launch waits on.
    [[nodiscard]] static std::optional<int> handToRunning(InstanceChannel &channel,
                                                          const InstanceChannel::Request &request,
                                                          int waitMs = 30'000);

    /// An application answering later launches on `channel`; without one, it makes its own and
    /// takes the instance's lock if it can. Only the holder of the lock answers later launches
    /// and sweeps what an earlier run left mounted.
    explicit YestercopyApp(std::unique_ptr<InstanceChannel> channel = nullptr);
    ~YestercopyApp() override;

    [[nodiscard]] AppModel *model() const { return m_model.get(); }
    [[nodiscard]] AppDelegate *delegate() const { return m_delegate.get(); }

    /// The window "main"; null until start() has made it.
    [[nodiscard]] QQuickWindow *window() const;

    /// Loads the window and, once it shows, runs the launch work; false when the window cannot
    /// be made.
    bool start();

    /// Answers a later launch: the service's pasteboard, opened documents or a plain launch.
    /// When it names nothing usable, the window says so too.
    [[nodiscard]] QString handOver(const InstanceChannel::Request &request);

    /// What every end of the run does: a restore under way finishes or stops, this run's
    /// snapshots are unmounted, and a mount base of its own goes when empty.
    void quitWork();

private:
    /// Runs the event loop, `request` being the launch's own items.
    int run(const InstanceChannel::Request &request);

    std::unique_ptr<OwnMountBase> m_ownBase;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<InstanceChannel> m_channel;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    ItemChooser m_chooser;
};
