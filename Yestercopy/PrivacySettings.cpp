#include "PrivacySettings.h"

#include "BackupState.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool runOpener(const QUrl &url)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(opener, {url.toString(QUrl::FullyEncoded)});
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(int(PrivacySettings::patience.count())))
        return true;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QFuture<bool> PrivacySettings::openUrl(const QUrl &url)
{
    return QtConcurrent::run(runOpener, url);
}

void PrivacySettings::open()
{
    // The handler's answer arrives later; the GUI thread goes on meanwhile.
    openUrl(FullDiskAccess::settingsURL()).then(this, [this](bool opened) {
        if (!opened)
            emit failed();
    });
}
