// The window's responsiveness: the longest stall of the GUI thread while the model and the
// views do long work on the demo system. There is no peer: the goal is an absolute 100 ms.

#include "AppModel.h"
#include "StallMeter.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

namespace {

constexpr double stallGoalMs = 100;

struct Demo
{
    QTemporaryDir dir;
    QString root;

    bool make(const QStringList &options = {})
    {
        root = dir.filePath(QStringLiteral("demo"));
        QProcess demo;
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(QStringLiteral(YC_DEMO_PATH), QStringList(options) << root);
        if (!demo.waitForFinished(600'000) || demo.exitCode() != 0)
            return false;
        qputenv("YESTERCOPY_SYSTEM_ROOT", QFile::encodeName(root));
        return true;
    }
    [[nodiscard]] QString home(const QString &relative) const
    {
        return root + QStringLiteral("/Users/demo/") + relative;
    }
    /// A model on the demo that shows every version, repeats too.
    [[nodiscard]] std::unique_ptr<AppModel> model() const
    {
        QHash<QString, QString> folders;
        QDirIterator snapshots(root + QStringLiteral("/.snapshots/Macintosh HD/"),
                               QDir::Dirs | QDir::NoDotAndDotDot);
        while (snapshots.hasNext()) {
            const QString folder = snapshots.next();
            folders.insert(QFileInfo(folder).fileName(), folder);
        }
        auto made = std::make_unique<AppModel>(
            VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()},
            std::make_shared<FolderMounter>(folders));
        made->setHideRepeats(false);
        return made;
    }
};

/// The window's version list, shown in a real (offscreen) window of the list's ideal width.
class ListWindow
{
public:
    explicit ListWindow(AppModel *model)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(370, 700);
        QQmlComponent component(&m_engine);
        component.setData("import Yestercopy\nVersionList {}", QUrl(QStringLiteral("qrc:/bench")));
        QObject *made =
            component.createWithInitialProperties({{"model", QVariant::fromValue(model)}});
        m_view = qobject_cast<QQuickItem *>(made);
        if (!m_view) {
            Bench::progress("bench_views: %s", qPrintable(component.errorString()));
            delete made;
            return;
        }
        m_view->setParentItem(m_window.contentItem());
        m_view->setSize(m_window.size());
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        m_window.show();
    }
    ~ListWindow() { delete m_view; }

    [[nodiscard]] bool isValid() const { return m_view != nullptr; }
    /// Frames drawn so far.
    [[nodiscard]] int frames() const { return m_frames; }
    /// The list of rows; null while the list shows no versions.
    [[nodiscard]] QQuickItem *rows() const
    {
        return m_view ? m_view->findChild<QQuickItem *>(QStringLiteral("versionRows")) : nullptr;
    }
    /// The rows shown, as the list counts them.
    [[nodiscard]] int rowCount() const
    {
        QQuickItem *list = rows();
        return list ? list->property("count").toInt() : 0;
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_view = nullptr;
    int m_frames = 0;
};

/// Turns the event loop until `done` holds; false after `timeoutMs`.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60'000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void reportStall(const QString &name, const std::vector<double> &stalls, const QString &notes)
{
    const double longest = stalls.empty() ? NAN : *std::max_element(stalls.begin(), stalls.end());
    Bench::report(
        {name,
         longest,
         {},
         NAN,
         {},
         QStringLiteral("longest GUI-thread stall over %1 runs (goal: under %2 ms, %3); %4")
             .arg(stalls.size())
             .arg(stallGoalMs)
             .arg(longest < stallGoalMs ? QStringLiteral("met") : QStringLiteral("not met"))
             .arg(notes)});
}

/// Restore a Copy and Undo of the demo's 5,000-file folder.
void restoreLargeFolder(const Demo &demo)
{
    Bench::StallMeter meter;
    std::vector<double> restores, undos;
    auto model = demo.model();
    model->openItem(demo.home(QStringLiteral("Mail Archive")));
    meter.measure([] {}, [&] { return model->scan() && !model->scanning(); });
    for (int run = 0; run < 5; ++run) {
        const Version version = *model->selectedVersion();
        restores.push_back(
            meter.measure([&] { model->restoreCopy(version); }, [&] { return !model->busy(); }));
        undos.push_back(
            meter.measure([&] { model->undoLastRestore(); }, [&] { return !model->busy(); }));
    }
    reportStall(QStringLiteral("window, Restore a Copy of a 5,000-file folder"), restores,
                QStringLiteral("copy, undo record, message and re-marking of %1 versions")
                    .arg(model->scan()->versions.size()));
    reportStall(QStringLiteral("window, Undo of that restore"), undos,
                QStringLiteral("the copy goes to the Trash, then re-marking"));
}

/// The version list of a file with 1,003 versions (1,000 backups): filled at once when
/// "Hide repeats" is turned off, then scrolled from top to bottom a page at a time.
void fillAndScrollList(const Demo &demo)
{
    auto model = demo.model();
    ListWindow window(model.get());
    if (!window.isValid())
        return;
    model->openItem(demo.home(QStringLiteral("Documents/Notes.txt")));
    if (!waitUntil([&] { return model->scan() && !model->scanning() && window.rows(); }))
        return Bench::progress("bench_views: the large demo's scan did not finish");
    const int versions = int(model->scan()->versions.size());

    Bench::StallMeter meter;
    std::vector<double> fills, scrolls;
    int pages = 0;
    int frames = 0;
    int shortList = 0;
    for (int run = 0; run < 5; ++run) {
        model->setHideRepeats(true);
        waitUntil([&] { return window.rowCount() < versions; });
        shortList = window.rowCount();
        fills.push_back(meter.measure([&] { model->setHideRepeats(false); },
                                      [&] { return window.rowCount() == versions; }));

        // A page a frame, as far as the list goes.
        QQuickItem *list = window.rows();
        list->setProperty("contentY", list->property("originY"));
        QTimer pager;
        pager.setInterval(16);
        pages = 0;
        QObject::connect(&pager, &QTimer::timeout, [&] {
            list->setProperty("contentY", list->property("contentY").toReal() + list->height());
            ++pages;
        });
        const int framesBefore = window.frames();
        scrolls.push_back(meter.measure([&] { pager.start(); },
                                        [&] { return list->property("atYEnd").toBool(); }));
        frames = window.frames() - framesBefore;
    }
    reportStall(QStringLiteral("window, version list of 1,000 backups: filled"), fills,
                QStringLiteral("%1 rows added to %2 by turning Hide repeats off, in a 370 × 700 "
                               "offscreen window")
                    .arg(versions - shortList)
                    .arg(shortList));
    reportStall(QStringLiteral("window, version list of 1,000 backups: scrolled top to bottom"),
                scrolls,
                QStringLiteral("%1 rows, a page every 16 ms: %2 pages, %3 frames drawn")
                    .arg(versions)
                    .arg(pages)
                    .arg(frames));
}

/// Opening a file on the large demo: the scan of its 1,000 backups, then the list filling
/// with 1,003 rows, in a window.
void scanThousandBackups(const Demo &demo)
{
    auto model = demo.model();
    ListWindow window(model.get());
    if (!window.isValid())
        return;
    const QString notes = demo.home(QStringLiteral("Documents/Notes.txt"));
    Bench::StallMeter meter;
    std::vector<double> stalls;
    std::vector<double> times;
    int versions = 0;
    for (int run = 0; run < 5; ++run) {
        // From the home screen each time, as a user opening the file would start, once the
        // home screen's own refresh is over.
        model->closeItem();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer settling;
        settling.start();
        waitUntil([&] { return settling.elapsed() > 500; });
        QElapsedTimer clock;
        clock.start();
        stalls.push_back(meter.measure([&] { model->openItem(notes); },
                                       [&] {
                                           return model->scan() && !model->scanning() &&
                                                  window.rowCount() > 0 &&
                                                  window.rowCount() ==
                                                      int(model->scan()->versions.size());
                                       }));
        times.push_back(double(clock.elapsed()));
        versions = window.rowCount();
    }
    reportStall(QStringLiteral("window, opening a file with 1,000 backups"), stalls,
                QStringLiteral("the scan and the list filling with %1 rows take %2 ms (median) "
                               "in all")
                    .arg(versions)
                    .arg(Bench::median(times), 0, 'f', 0));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    // The models write their "hideRepeats" setting.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QDir().mkpath(home.filePath(QStringLiteral(".local/share")));

    Demo demo;
    if (!demo.make()) {
        Bench::progress("bench_views: the demo system could not be made");
        return 1;
    }
    restoreLargeFolder(demo);

    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    Demo large;
    if (!large.make({QStringLiteral("--backups"), QStringLiteral("1000")})) {
        Bench::progress("bench_views: the large demo system could not be made");
        return 1;
    }
    scanThousandBackups(large);
    fillAndScrollList(large);
    return 0;
}
