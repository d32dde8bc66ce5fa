// Feeds arbitrary bytes to the catalogue's decoder. Besides not crashing, a document that is
// accepted must be accepted again, unchanged, after being written out with its own keys, and
// the entry operations the list uses must cope with whatever passed.
#include "MoreAppsValidator.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    MoreAppsError error;
    const std::optional<MoreAppsFeed> feed = MoreAppsValidator::decode(bytes, &error);

    const QString text = QString::fromUtf8(bytes.left(512));
    (void)MoreAppsValidator::isCleanText(text, 40);
    (void)MoreAppsValidator::isAllowedLinkURL(text);
    (void)MoreAppsValidator::isSlug(text);

    if (!feed) {
        (void)error.description();
        return 0;
    }
    for (const MoreAppsEntry &entry : feed->apps) {
        (void)entry.isAppStore();
        (void)entry.isMakerSite();
        (void)entry.localizedName(QStringLiteral("es"));
        (void)entry.localizedDetail(QStringLiteral("es"));
        if (!entry.linkURL(entry.id))
            std::abort();
    }
    const QByteArray written = QJsonDocument(feed->toJson()).toJson(QJsonDocument::Compact);
    if (written.size() <= MoreAppsValidator::maxBytes && MoreAppsValidator::decode(written) != feed)
        std::abort();
    return 0;
}
