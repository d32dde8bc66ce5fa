#include "ItemChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPromise>
#include <QWindow>

#include <memory>

namespace {

/// A file dialog that accepts a file as well as a folder: the confirm button takes whatever single
/// existing item is chosen, where a file dialog would go into a folder (a double click still
/// does).
class FileOrFolderDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo::exists(chosen.first())) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

ItemChooser::ItemChooser(QWindow *window)
    : m_window(window)
{}

QFuture<std::optional<QString>> ItemChooser::chooseItem(const QString &prompt,
                                                        const QString &message)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto *dialog = new FileOrFolderDialog(nullptr, message, QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The platform's own dialog could not offer files and folders in one panel.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, dialog](int result) {
        const QStringList chosen = dialog->selectedFiles();
        promise->addResult(result == QDialog::Accepted && !chosen.isEmpty()
                               ? std::optional<QString>(chosen.first())
                               : std::nullopt);
        promise->finish();
    });
    if (m_window) {
        dialog->winId();
        dialog->windowHandle()->setTransientParent(m_window);
    }
    dialog->open();
    return promise->future();
}

void ItemChooser::activate()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
