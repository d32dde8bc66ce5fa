#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class AppModel;

/// The process-wide reference to the one model; null until the application has made it.
/// The delegate, the file manager's service and the window's drops reach the model through it.
[[nodiscard]] AppModel *sharedModel();
void setSharedModel(AppModel *model);

/// The file manager's "Previous Versions…": its hand-over is the service's pasteboard.
namespace ServiceProvider {

/// The answer to an empty or unusable hand-over.
[[nodiscard]] QString emptyPasteboardText();

/// Opens the first file URL of `pasteboard` in the shared model; the text for the user when
/// the pasteboard holds no file URL. Anything but file URLs is not read.
[[nodiscard]] std::optional<QString> previousVersions(const QList<QUrl> &pasteboard);

} // namespace ServiceProvider

/// What the application does at launch, when items are handed to it and at quit.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    /// `sweep` unmounts what an earlier run left mounted; the future finishes when it is done.
    /// `startServices` starts the updater and the service hand-over; both run only with a
    /// shared model.
    AppDelegate(std::function<QFuture<void>()> sweep, std::function<void()> startServices,
                QObject *parent = nullptr);

    /// Once the window is up: starts the updater and the service, then sweeps leftover mounts
    /// and, unless an item was opened meanwhile, fills the home screen.
    void launchSetup();
    /// Opened documents: the first URL is opened, the others are ignored.
    void openURLs(const QList<QUrl> &urls);
    /// At quit: lets a restore under way finish for a moment or stops it (it removes its hidden
    /// copy), then unmounts this run's snapshot mounts before the process ends.
    void willTerminate();

signals:
    /// The launch work, the optional home refresh included, is done.
    void launchFinished();

private:
    /// Sweeps leftover mounts, then fills the home screen unless an item was opened meanwhile;
    /// returns at once.
    void launchCleanup(QPointer<AppModel> model);

    std::function<QFuture<void>()> m_sweep;
    std::function<void()> m_startServices;
};
