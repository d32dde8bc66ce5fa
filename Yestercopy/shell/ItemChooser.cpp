#include "ItemChooser.h"

#include "Async.h"
#include "FileDescriptor.h"
#include "NativePath.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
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

    /// Labels the confirm button `prompt`, whatever is selected. The dialog itself calls it
    /// "Open" while a folder is selected, which this button chooses rather than opens.
    void setPrompt(const QString &prompt)
    {
        m_prompt = prompt;
        setLabelText(QFileDialog::Accept, prompt);
        if (auto *buttons = findChild<QDialogButtonBox *>()) {
            m_confirm = buttons->button(QDialogButtonBox::Open);
            if (m_confirm)
                m_confirm->installEventFilter(this);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The dialog relabels the button without a signal: the prompt is put back before the
        // button is drawn.
        if (watched == m_confirm && event->type() == QEvent::Paint &&
            m_confirm->text() != m_prompt)
            m_confirm->setText(m_prompt);
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        // A name with a stray byte reads as U+FFFD here, which no file need be called: it is
        // found again by its bytes once the panel has closed.
        if (chosen.size() == 1 && (QFileInfo::exists(chosen.first()) ||
                                   chosen.first().contains(QChar::ReplacementCharacter))) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    QString m_prompt;
    QPointer<QPushButton> m_confirm;
};

/// The panel lists names as text, so a name's stray bytes come back as U+FFFD: `shown` with
/// each such name found again by its bytes in its folder. None when two names there read alike
/// and the panel cannot say which one was chosen. Reads folders: not for the GUI thread.
std::optional<QString> nativePath(const QString &shown)
{
    QString path;
    for (const QString &part : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString name = part;
        if (part.contains(QChar::ReplacementCharacter)) {
            QStringList readAlike;
            for (const QString &entry : namesIn(path.isEmpty() ? QStringLiteral("/") : path)) {
                if (QFile::decodeName(NativePath::encode(entry)) == part)
                    readAlike.append(entry);
            }
            if (readAlike.size() != 1)
                return std::nullopt;
            name = readAlike.first();
        }
        path += QLatin1Char('/') + name;
    }
    return path;
}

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
    dialog->setPrompt(prompt);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [promise, dialog](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            promise->addResult(std::nullopt);
            promise->finish();
            return;
        }
        if (!chosen.first().contains(QChar::ReplacementCharacter)) {
            promise->addResult(chosen.first());
            promise->finish();
            return;
        }
        Async::run([shown = chosen.first()] {
            return nativePath(shown);
        }).then([promise](const std::optional<QString> &path) {
            promise->addResult(path);
            promise->finish();
        });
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
