/*
 * Loads what a preview pane shows for a local path. setSource() resolves the path and runs load()
 * on a thread pool, where stat, the MIME type by name and content, and then an image reader or a
 * decoded text prefix decide the kind. A generation counter drops results that arrive for a source
 * already replaced. An image preview is then fetched through PreviewImageProvider, whose id is the
 * path's native bytes in hex, so no byte of the name is lost on the way.
 */
#include "PreviewLoader.h"

#include "FileDescriptor.h"
#include "FileKit.h"
#include "Formats.h"
#include "ImageProviders.h"
#include "LocalPath.h"
#include "NativePath.h"
#include "TextDiff.h"

#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The name's extension, as the format a picture reader tries first (some formats have no
// signature to be known by).
QByteArray formatHint(const QString &path)
{
    const QString name = FileKit::lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 ignores a leading dot: ".bashrc" gives no hint, while "a.PNG" gives "png".
    return dot > 0 ? name.mid(dot + 1).toLower().toLatin1() : QByteArray();
}

// Every file is opened by its bytes (NativePath): QFile would take a name's stray byte for
// U+FFFD and open the file whose name holds that character instead. A FIFO put in its place
// does not block the read.
bool openFile(QFile &file, const QString &path)
{
    const int fd = openForReading(path, O_NONBLOCK);
    if (fd < 0)
        return false;
    // When QFile::open fails, the descriptor is still ours and is closed here; on success
    // AutoCloseHandle hands it to the file.
    if (!isRegularFile(fd) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// A prefix cut from a longer file ends at its last whole line, so that no character is split
// (and a UTF-8 prefix is not taken for Latin-1). With no line end, whole UTF-8 sequences.
QByteArray wholeLines(QByteArray data)
{
    const bool utf16 = data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF");
    if (utf16) {
        const bool little = data.startsWith("\xFF\xFE");
        // Steps backward over even offsets, skipping the BOM. Example: 11 little-endian bytes
        // start at offset 8 and test bytes 8 and 9 for '\n' and 0.
        for (qsizetype i = (data.size() - 2) & ~qsizetype(1); i >= 2; i -= 2) {
            if (data[i + (little ? 0 : 1)] == '\n' && data[i + (little ? 1 : 0)] == 0)
                return data.left(i + 2);
        }
        // With no line end, an odd trailing byte is dropped so that no code unit is cut in half.
        return data.left(data.size() & ~qsizetype(1));
    }
    const qsizetype lineEnd = data.lastIndexOf('\n');
    if (lineEnd >= 0)
        return data.left(lineEnd + 1);
    return NativePath::wholeCharacters(data, data.size()).toByteArray();
}

std::optional<QString> textStart(QFile &file, qint64 size)
{
    const QByteArray data = file.read(PreviewLoader::textBytes);
    // Only a file longer than the bytes read is trimmed to whole lines; an empty optional from
    // decode leaves the kind as Other.
    return TextDiff::decode(size > PreviewLoader::textBytes ? wholeLines(data) : data);
}

} // namespace

PreviewImageProvider::PreviewImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QUrl PreviewImageProvider::source(const QString &path)
{
    return QUrl(
        QStringLiteral("image://%1/%2")
            .arg(QLatin1StringView(name), QLatin1StringView(NativePath::encode(path).toHex())));
}

QImage PreviewImageProvider::requestImage(const QString &id, QSize *size,
                                          const QSize &requestedSize)
{
    QFile file;
    // Turns the hex id back into native bytes, undoing source().
    const QString path = NativePath::decode(QByteArray::fromHex(id.toLatin1()));
    if (!openFile(file, path))
        return {};
    QImageReader reader(&file, formatHint(path));
    // The reported size is the full size, taken before any scaling.
    const QSize full = reader.size();
    if (size)
        *size = full;
    // Images are only ever scaled down, keeping their aspect: 4000×3000 asked into 400×400 reads
    // as 400×300.
    if (full.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0 &&
        (full.width() > requestedSize.width() || full.height() > requestedSize.height()))
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatio));
    return reader.read();
}

PreviewLoader::Result PreviewLoader::load(const QString &path)
{
    Result result;
    result.path = path;
    const QString fileName = FileKit::lastComponent(path);
    result.name = NativePath::display(fileName);
    result.kind = Kind::Other;
    const QMimeDatabase mimes;
    struct stat info;
    // A path that stat cannot read gets a type judged by its extension alone, the kind Other and
    // no size.
    if (::stat(NativePath::encode(path).constData(), &info) != 0) {
        result.typeName = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).comment();
        return result;
    }
    result.isDirectory = S_ISDIR(info.st_mode);
    if (result.isDirectory) {
        result.typeName = mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return result;
    }
    // The size text is set for every non-directory that stat found, even one that cannot be
    // opened.
    result.sizeText = Formats::byteCountText(info.st_size, QLocale());
    QFile file;
    // Devices, FIFOs and sockets are not opened, so their type comes from the extension alone.
    if (!S_ISREG(info.st_mode) || !openFile(file, path)) {
        result.typeName = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).comment();
        return result;
    }
    result.typeName = mimes.mimeTypeForFileNameAndData(fileName, &file).comment();
    // The content sniffing moved the file position, so the file is rewound before the image reader
    // checks it.
    if (QImageReader reader(&file, formatHint(path)); file.seek(0) && reader.canRead()) {
        result.kind = Kind::Image;
        result.imageSize = reader.size();
    } else if (file.seek(0); std::optional<QString> text = textStart(file, info.st_size)) {
        result.kind = Kind::Text;
        result.text = std::move(*text);
    }
    return result;
}

void PreviewLoader::setSource(const QVariant &source)
{
    // Runs on every call; addTo() adds only the providers the engine lacks.
    if (QQmlEngine *engine = qmlEngine(this))
        ImageProviders::addTo(engine);
    const QString path = localPath(source);
    // Validity is compared as well, so a change between undefined and an empty string still
    // updates the source.
    if (path == m_sourcePath && source.isValid() == m_source.isValid())
        return;
    m_source = source;
    m_sourcePath = path;
    emit sourceChanged();

    // Each change bumps the generation; a load that finishes after a newer one has started sees
    // the mismatch and is dropped.
    const quint64 generation = ++m_generation;
    // The result is cleared at once, so views do not show the previous item while loading.
    m_result = Result();
    emit resultChanged();
    if (path.isEmpty()) {
        setLoading(false);
        return;
    }
    setLoading(true);
    // With this object as the context, the continuation runs on its thread.
    QtConcurrent::run(&PreviewLoader::load, path)
        .then(this, [this, generation](const Result &result) {
            if (generation != m_generation)
                return;
            m_result = result;
            emit resultChanged();
            setLoading(false);
            emit loaded();
        });
}

QUrl PreviewLoader::imageUrl() const
{
    return m_result.kind == Kind::Image ? PreviewImageProvider::source(m_result.path) : QUrl();
}

void PreviewLoader::setLoading(bool loading)
{
    // loadingChanged is emitted only when the value actually changes.
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}
