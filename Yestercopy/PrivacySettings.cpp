#include "PrivacySettings.h"

#include "BackupState.h"

#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

QFuture<bool> PrivacySettings::openUrl(const QUrl &url, std::chrono::milliseconds wait)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QtFuture::makeReadyFuture(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto answer = [promise](bool opened) {
        if (promise->future().isFinished())
            return;
        promise->addResult(opened);
        promise->finish();
    };
    // Driven by its signals on this thread, so that no thread waits for an opener that hangs.
    // It deletes itself when the opener ends, which may be long after the answer: an opener
    // that waits for what it started is left running, as the desktop would leave it.
    auto *process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         answer(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         answer(false);
                         process->deleteLater();
                     });
    QTimer::singleShot(wait, process, [answer] { answer(true); });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    return promise->future();
}

void PrivacySettings::open()
{
    // The handler's answer arrives later; the GUI thread goes on meanwhile.
    openUrl(FullDiskAccess::settingsURL()).then(this, [this](bool opened) {
        if (!opened)
            emit failed();
    });
}
