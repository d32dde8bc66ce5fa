// The window's responsiveness: the longest stall of the GUI thread while the model and the
// views do long work on the demo system. There is no peer: the goal is an absolute 100 ms.

#include "AppModel.h"
#include "DiffSelection.h"
#include "StallMeter.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <random>

namespace {

constexpr double stallGoalMs = 100;
// Showing a comparison, however long, takes no more than two frames on a quiet machine; on a
// loaded one, under stallGoalMs like every other case.
constexpr double comparisonGoalMs = 33;

struct Demo
{
    QTemporaryDir dir;
    QString root;

    /// The demo system another process of this benchmark made.
    static Demo inherited()
    {
        Demo demo;
        demo.root = QFile::decodeName(qgetenv("YESTERCOPY_SYSTEM_ROOT"));
        return demo;
    }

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

/// The machine's load average over the last minute, as /proc/loadavg gives it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0))
                                          : QStringLiteral("unknown");
}

void reportStall(const QString &name, const std::vector<double> &stalls, const QString &notes,
                 double goalMs = stallGoalMs, const QString &goalWhere = QString())
{
    const double longest = stalls.empty() ? NAN : *std::max_element(stalls.begin(), stalls.end());
    Bench::report(
        {name,
         longest,
         {},
         NAN,
         {},
         QStringLiteral("longest GUI-thread stall over %1 runs (goal: under %2 ms%3, %4); %5; "
                        "load average %6 after the runs")
             .arg(stalls.size())
             .arg(goalMs)
             .arg(goalWhere)
             .arg(longest < goalMs ? QStringLiteral("met") : QStringLiteral("not met"))
             .arg(notes, loadAverage())});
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

/// Lines of random letters and spaces, about 80 bytes each, up to just under the largest text
/// the comparison reads: two such texts share no line.
QByteArray unrelatedText(quint64 seed)
{
    std::mt19937_64 random(seed);
    QByteArray text;
    while (text.size() < TextDiff::maxTextBytes - 200) {
        const int length = 40 + int(random() % 80);
        for (int i = 0; i < length; ++i)
            text += (random() % 6 == 0) ? ' ' : char('a' + random() % 26);
        text += '\n';
    }
    return text;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

/// Writes `name` into the demo's home folder with `now`, and into its newest backup with
/// `before`.
bool writeVersions(const Demo &demo, const QString &name, const QByteArray &before,
                   const QByteArray &now)
{
    QString newest;
    QDirIterator backups(demo.root + QStringLiteral("/Volumes/Backup Disk/Backups.backupdb"),
                         QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (backups.hasNext()) {
        const QString folder = backups.next();
        if (folder.endsWith(QStringLiteral("/Macintosh HD/Users/demo")) &&
            !folder.contains(QStringLiteral("/Latest/")) && folder > newest)
            newest = folder;
    }
    return !newest.isEmpty() && Bench::writeFile(demo.home(name), now) &&
           Bench::writeFile(newest + QLatin1Char('/') + name, before);
}

/// The detail pane on a model, in an offscreen window of the pane's usual size.
class DetailWindow
{
public:
    explicit DetailWindow(AppModel *model)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData("import Yestercopy\nVersionDetail {}",
                          QUrl(QStringLiteral("qrc:/bench.qml")));
        m_made.reset(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(model)}}));
        m_pane = qobject_cast<QQuickItem *>(m_made.get());
        if (!m_pane) {
            Bench::progress("bench_views: %s", qPrintable(component.errorString()));
            return;
        }
        m_window.resize(760, 700);
        m_pane->setParentItem(m_window.contentItem());
        m_pane->setSize(m_window.size());
        QObject::connect(&m_window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        m_window.show();
        while (!m_window.isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    [[nodiscard]] bool isValid() const { return m_pane != nullptr; }
    [[nodiscard]] QQuickWindow &window() { return m_window; }
    [[nodiscard]] QQuickItem *pane() const { return m_pane; }
    /// Frames drawn so far.
    [[nodiscard]] int frames() const { return m_frames; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_made;
    QQuickItem *m_pane = nullptr;
    QQuickWindow m_window;
    int m_frames = 0;
};

/// A comparison of two unrelated 4 MiB texts (about 100,000 rows) shown in the detail pane of
/// an offscreen window, then scrolled a page at a time from the top to the bottom, then selected
/// whole and copied as the Edit menu does it.
void scrollLargeComparison(const Demo &demo)
{
    // The text now in the home folder, another in the newest backup.
    const QString item = demo.home(QStringLiteral("Large.txt"));
    if (!writeVersions(demo, QStringLiteral("Large.txt"), unrelatedText(2), unrelatedText(1))) {
        Bench::progress("bench_views: the large texts could not be written");
        return;
    }

    auto model = demo.model();
    DetailWindow shown(model.get());
    if (!shown.isValid())
        return;
    QQuickWindow &window = shown.window();
    QQuickItem *pane = shown.pane();

    Bench::StallMeter meter;
    std::vector<double> shows, scrolls, copies, moves;
    qsizetype rows = 0;
    qsizetype copied = 0;
    int movedRows = 0;
    int pages = 0;
    for (int run = 0; run < 3; ++run) {
        QQuickItem *list = nullptr;
        shows.push_back(meter.measure([&] { model->openItem(item); },
                                      [&] {
                                          list = findItem(pane, QStringLiteral("diffList"));
                                          return list && list->property("count").toInt() > 0;
                                      }));
        rows = model->diffRows()->rowCount();

        // The next page once the window has drawn this one, so that every page is laid out
        // and drawn, as a held-down Page Down key would have it.
        pages = 0;
        const auto nextPage = [&] {
            const qreal bottom = list->property("contentHeight").toReal() - list->height();
            list->setProperty(
                "contentY", std::min(bottom, list->property("contentY").toReal() + list->height()));
            ++pages;
        };
        const QMetaObject::Connection paging = QObject::connect(
            &window, &QQuickWindow::frameSwapped, list, nextPage, Qt::QueuedConnection);
        scrolls.push_back(
            meter.measure(nextPage, [&] { return list->property("atYEnd").toBool(); }));
        QObject::disconnect(paging);

        // Select All, the Edit menu reading whether there is a selection to enable Copy, then
        // Copy, and the selection drawn.
        QQuickItem *diff = findItem(pane, QStringLiteral("diffView"));
        auto *selection = diff->findChild<DiffSelection *>();
        selection->clear();
        QGuiApplication::clipboard()->clear();
        const int drawn = shown.frames();
        copies.push_back(meter.measure(
            [&] {
                QMetaObject::invokeMethod(diff, "selectAll");
                if (diff->property("hasSelection").toBool())
                    QMetaObject::invokeMethod(diff, "copy");
            },
            [&] { return shown.frames() > drawn; }));
        // What a paste gets, once the text is ready.
        waitUntil([] { return false; }, 300);
        copied = QGuiApplication::clipboard()->text().size();

        // Shift+Up from the end of the whole selection, a row a frame, as a held key moves it.
        diff->forceActiveFocus();
        const auto shiftUp = [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier);
            QCoreApplication::sendEvent(&window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::ShiftModifier);
            QCoreApplication::sendEvent(&window, &release);
        };
        int moved = 0;
        const QMetaObject::Connection moving = QObject::connect(
            &window, &QQuickWindow::frameSwapped, diff,
            [&] {
                if (moved++ < 30)
                    shiftUp();
            },
            Qt::QueuedConnection);
        moves.push_back(meter.measure(shiftUp, [&] { return moved >= 30; }));
        movedRows = selection->endRow();
        QObject::disconnect(moving);
    }
    reportStall(QStringLiteral("window, a 100,000-row comparison shown in the detail pane"), shows,
                QStringLiteral("two unrelated 4 MiB texts: scan, comparison off the GUI thread, "
                               "%1 rows reach the listing")
                        .arg(rows) +
                    QStringLiteral(" (on a loaded machine, under %1 ms: %2)")
                        .arg(stallGoalMs)
                        .arg(*std::max_element(shows.begin(), shows.end()) < stallGoalMs
                                 ? QStringLiteral("met")
                                 : QStringLiteral("not met")),
                comparisonGoalMs, QStringLiteral(" on a quiet machine"));
    reportStall(QStringLiteral("window, that comparison scrolled from top to bottom"), scrolls,
                QStringLiteral("%1 pages, each drawn before the next").arg(pages));
    reportStall(QStringLiteral("window, that comparison selected whole and copied"), copies,
                QStringLiteral("Select All, the Edit menu's check, Copy (the text, %1 characters, "
                               "made on a worker), the selection drawn")
                    .arg(copied));
    reportStall(QStringLiteral("window, that whole selection shortened by Shift+Up"), moves,
                QStringLiteral("30 rows, one a frame, the listing following the selection's end "
                               "(at row %1)")
                    .arg(movedRows));
}

/// The peak resident memory of this process, in KiB.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

/// In a process of its own: the demo's `item` opened in the detail pane, its comparison shown
/// and drawn, then scrolled sideways to the end of its longest row. Prints the two stalls and
/// the process's peak memory.
int showComparisonAlone(const QString &item)
{
    const Demo demo = Demo::inherited();
    auto model = demo.model();
    DetailWindow shown(model.get());
    if (!shown.isValid())
        return 1;
    // The home screen's own refresh first.
    QElapsedTimer settling;
    settling.start();
    waitUntil([&] { return settling.elapsed() > 300; });

    Bench::StallMeter meter;
    QQuickItem *list = nullptr;
    int framesShown = 0;
    const double show =
        meter.measure([&] { model->openItem(item); },
                      [&] {
                          if (!list || list->property("count").toInt() == 0) {
                              list = findItem(shown.pane(), QStringLiteral("diffList"));
                              framesShown = shown.frames();
                              return false;
                          }
                          // Drawn once with its rows. A frame asked for, in case nothing
                          // else moves: the window draws only what changes.
                          shown.window().update();
                          return shown.frames() > framesShown + 1;
                      });
    const int framesScrolled = shown.frames();
    const double sideways = meter.measure(
        [&] {
            list->setProperty("contentX", list->property("contentWidth").toReal() - list->width());
        },
        [&] {
            shown.window().update();
            return shown.frames() > framesScrolled + 1;
        });
    std::printf("%f\t%f\t%ld\t%f\n", show, sideways, peakKiB(),
                list->property("contentWidth").toReal());
    return 0;
}

/// A file whose one line is as long as the comparison allows, changed since its backup: its
/// two rows shown in the detail pane and scrolled sideways, against a small file's, each in a
/// fresh process.
void showLongLine(const Demo &demo)
{
    QByteArray before, now;
    std::mt19937_64 random(3);
    while (now.size() < TextDiff::maxTextBytes - 1)
        now += (random() % 6 == 0) ? ' ' : char('a' + random() % 26);
    before = now;
    before[before.size() - 1] = '!';
    now += '\n';
    before += '\n';
    if (!writeVersions(demo, QStringLiteral("Long line.txt"), before, now) ||
        !writeVersions(demo, QStringLiteral("Short.txt"), "one\ntwo\n", "one\nthree\n")) {
        Bench::progress("bench_views: the long line could not be written");
        return;
    }

    struct Run
    {
        double show = NAN, sideways = NAN, peakMiB = NAN, width = NAN;
    };
    const auto runAlone = [&](const QString &name) {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("out"));
        Run run;
        if (Bench::runTool({QCoreApplication::applicationFilePath(), QStringLiteral("--show-alone"),
                            demo.home(name)},
                           output)
                .status != 0)
            return run;
        QFile file(output);
        file.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = file.readAll().trimmed().split('\t');
        if (fields.size() == 4) {
            run = {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble() / 1024,
                   fields[3].toDouble()};
        }
        return run;
    };
    std::vector<double> shows, sideways, longPeaks, shortPeaks;
    double width = 0;
    for (int run = 0; run < 3; ++run) {
        const Run small = runAlone(QStringLiteral("Short.txt"));
        const Run large = runAlone(QStringLiteral("Long line.txt"));
        shortPeaks.push_back(small.peakMiB);
        longPeaks.push_back(large.peakMiB);
        shows.push_back(large.show);
        sideways.push_back(large.sideways);
        width = large.width;
    }
    reportStall(QStringLiteral("window, a file of one 4 MiB line shown in the detail pane"), shows,
                QStringLiteral("a removed and an added row of %1 bytes each, in a fresh process: "
                               "scan, comparison, the rows laid out and drawn")
                    .arg(now.size() - 1));
    reportStall(
        QStringLiteral("window, that line scrolled sideways to its end"), sideways,
        QStringLiteral("to the end of what the row shows, %1 px wide").arg(width, 0, 'f', 0));
    const double above = Bench::median(longPeaks) - Bench::median(shortPeaks);
    Bench::report({QStringLiteral("window, that line: peak memory above a small file's, in MiB"),
                   above,
                   {},
                   NAN,
                   {},
                   QStringLiteral("median peak over %1 fresh processes each: %2 MiB, a two-line "
                                  "file's %3 MiB (goal: under 200 MiB above, %4)")
                       .arg(longPeaks.size())
                       .arg(Bench::median(longPeaks), 0, 'f', 1)
                       .arg(Bench::median(shortPeaks), 0, 'f', 1)
                       .arg(above < 200 ? QStringLiteral("met") : QStringLiteral("not met"))});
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
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    // The models write their "hideRepeats" setting.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QDir().mkpath(home.filePath(QStringLiteral(".local/share")));
    if (argc == 3 && qstrcmp(argv[1], "--show-alone") == 0)
        return showComparisonAlone(QString::fromLocal8Bit(argv[2]));

    // An argument picks the cases whose group it names: "restore", "comparison", "long line",
    // "1,000 backups".
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto wanted = [&](const char *group) {
        return only.isEmpty() || QString::fromUtf8(group).contains(only, Qt::CaseInsensitive);
    };

    Demo demo;
    if (!demo.make()) {
        Bench::progress("bench_views: the demo system could not be made");
        return 1;
    }
    if (wanted("restore"))
        restoreLargeFolder(demo);
    if (wanted("comparison"))
        scrollLargeComparison(demo);
    if (wanted("long line"))
        showLongLine(demo);
    if (!wanted("1,000 backups"))
        return 0;

    Demo large;
    if (!large.make({QStringLiteral("--backups"), QStringLiteral("1000")})) {
        Bench::progress("bench_views: the large demo system could not be made");
        return 1;
    }
    scanThousandBackups(large);
    fillAndScrollList(large);
    return 0;
}
