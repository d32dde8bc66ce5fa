// The window's responsiveness: the longest stall of the GUI thread while the model and the
// views do long work on the demo system. There is no peer: the goal is an absolute 100 ms.

#include "AppModel.h"
#include "StallMeter.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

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
    [[nodiscard]] std::unique_ptr<AppModel> model() const
    {
        QHash<QString, QString> folders;
        QDirIterator snapshots(root + QStringLiteral("/.snapshots/Macintosh HD/"),
                               QDir::Dirs | QDir::NoDotAndDotDot);
        while (snapshots.hasNext()) {
            const QString folder = snapshots.next();
            folders.insert(QFileInfo(folder).fileName(), folder);
        }
        return std::make_unique<AppModel>(
            VersionScanner{std::make_shared<SystemRunner>(90), QTimeZone::systemTimeZone()},
            std::make_shared<FolderMounter>(folders));
    }
};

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    QDir().mkpath(home.filePath(QStringLiteral(".local/share")));

    Demo demo;
    if (!demo.make()) {
        Bench::progress("bench_views: the demo system could not be made");
        return 1;
    }
    restoreLargeFolder(demo);
    return 0;
}
