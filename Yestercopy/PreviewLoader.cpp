#include "PreviewLoader.h"

#include "LocalPath.h"
#include "TextDiff.h"
#include "ViewKit.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A prefix cut from a longer file ends at its last whole line, so that no character is split
// (and a UTF-8 prefix is not taken for Latin-1). With no line end, whole UTF-8 sequences.
QByteArray wholeLines(QByteArray data)
{
    const bool utf16 = data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF");
    if (utf16) {
        const bool little = data.startsWith("\xFF\xFE");
        for (qsizetype i = (data.size() - 2) & ~qsizetype(1); i >= 2; i -= 2) {
            if (data[i + (little ? 0 : 1)] == '\n' && data[i + (little ? 1 : 0)] == 0)
                return data.left(i + 2);
        }
        return data.left(data.size() & ~qsizetype(1));
    }
    const qsizetype lineEnd = data.lastIndexOf('\n');
    if (lineEnd >= 0)
        return data.left(lineEnd + 1);
    qsizetype end = data.size();
    while (end > 0 && (uchar(data[end - 1]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && uchar(data[end - 1]) >= 0xC0)
        --end;
    return data.left(end);
}

std::optional<QString> textStart(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(PreviewLoader::textBytes);
    return TextDiff::decode(size > PreviewLoader::textBytes ? wholeLines(data) : data);
}

} // namespace

PreviewLoader::Result PreviewLoader::load(const QString &path)
{
    Result result;
    result.path = path;
    const QFileInfo info(path);
    result.name = info.fileName();
    result.isDirectory = info.isDir();
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(info);
    result.typeName = type.comment();
    result.kind = Kind::Other;
    if (!info.exists() || result.isDirectory)
        return result;

    result.sizeText = ViewKit::byteCountText(info.size(), QLocale());
    if (!info.isFile())
        return result;
    if (QImageReader reader(path); reader.canRead()) {
        result.kind = Kind::Image;
        result.imageSize = reader.size();
    } else if (std::optional<QString> text = textStart(path, info.size())) {
        result.kind = Kind::Text;
        result.text = std::move(*text);
    }
    return result;
}

void PreviewLoader::setSource(const QVariant &source)
{
    const QString path = localPath(source);
    if (path == m_sourcePath && source.isValid() == m_source.isValid())
        return;
    m_source = source;
    m_sourcePath = path;
    emit sourceChanged();

    const quint64 generation = ++m_generation;
    m_result = Result();
    emit resultChanged();
    if (path.isEmpty()) {
        setLoading(false);
        return;
    }
    setLoading(true);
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

QUrl PreviewLoader::fileUrl() const
{
    return m_result.kind == Kind::Image ? QUrl::fromLocalFile(m_result.path) : QUrl();
}

void PreviewLoader::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}
