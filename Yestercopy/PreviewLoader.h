#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// What the preview shows of one file: the image, the start of its text, or its facts (name,
/// kind, size). Setting the same source again does nothing; another source starts one load on
/// a worker thread, whose result is applied here unless a newer source has been set since.
class PreviewLoader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY resultChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString path READ path NOTIFY resultChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY resultChanged)
    Q_PROPERTY(QString name READ name NOTIFY resultChanged)
    Q_PROPERTY(QString typeName READ typeName NOTIFY resultChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY resultChanged)
    Q_PROPERTY(bool isDirectory READ isDirectory NOTIFY resultChanged)
    Q_PROPERTY(QString text READ text NOTIFY resultChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY resultChanged)

public:
    enum class Kind {
        None,  ///< no source, or its load has not finished
        Image, ///< an image Qt can read: show it from imageUrl (the file by its bytes)
        Text,  ///< a text file: show text (its first textBytes bytes)
        Other, ///< anything else, a folder or a missing file: show the facts
    };
    Q_ENUM(Kind)

    /// At most this many bytes of a text file are shown. The text is laid out at once on the
    /// GUI thread; 128 KiB took about 80 ms there, too close to the stall a user feels.
    static constexpr qint64 textBytes = 32'768;

    /// Everything a load finds out.
    struct Result
    {
        Kind kind = Kind::None;
        QString path;
        QString name; ///< for showing: a stray byte appears as U+FFFD
        QString typeName;
        QString sizeText;
        bool isDirectory = false;
        QString text;
        QSize imageSize; ///< an image's own size, when its header gives one
    };

    /// Reads what the preview of `path` shows; blocking, for worker threads.
    [[nodiscard]] static Result load(const QString &path);

    using QObject::QObject;

    [[nodiscard]] QVariant source() const { return m_source; }
    /// Takes a path or a file URL.
    void setSource(const QVariant &source);

    [[nodiscard]] Kind kind() const { return m_result.kind; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString path() const { return m_result.path; }
    /// Where the Image finds the picture by its bytes; empty unless the kind is Image.
    [[nodiscard]] QUrl imageUrl() const;
    [[nodiscard]] QString name() const { return m_result.name; }
    [[nodiscard]] QString typeName() const { return m_result.typeName; }
    [[nodiscard]] QString sizeText() const { return m_result.sizeText; }
    [[nodiscard]] bool isDirectory() const { return m_result.isDirectory; }
    [[nodiscard]] QString text() const { return m_result.text; }
    [[nodiscard]] QSize imageSize() const { return m_result.imageSize; }

signals:
    void sourceChanged();
    void loadingChanged();
    void resultChanged();
    /// A load's result is shown (once per source).
    void loaded();

private:
    void setLoading(bool loading);

    QVariant m_source;
    QString m_sourcePath;
    Result m_result;
    quint64 m_generation = 0;
    bool m_loading = false;
};

/// Serves "image://previewfile/<hex bytes of the path>": QML's Image would find a file URL's
/// file through QUrl::toLocalFile(), which loses a name's bytes. Decoded at most at the size
/// asked for, never larger than the picture.
class PreviewImageProvider final : public QQuickImageProvider
{
public:
    /// The provider's name in "image://" sources.
    static constexpr auto name = "previewfile";

    PreviewImageProvider();

    /// The source of the picture in the file at `path`.
    [[nodiscard]] static QUrl source(const QString &path);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
