#include "ImageProviders.h"

#include "ItemIconProvider.h"
#include "PreviewLoader.h"

#include <QQmlEngine>

namespace ImageProviders {

void addTo(QQmlEngine *engine)
{
    if (!engine->imageProvider(QLatin1StringView(ItemIconProvider::name))) {
        // QIcon's theme is process-wide, and the file dialog reads it on this thread.
        ItemIconProvider::settleTheme();
        engine->addImageProvider(QLatin1StringView(ItemIconProvider::name), new ItemIconProvider);
    }
    if (!engine->imageProvider(QLatin1StringView(PreviewImageProvider::name)))
        engine->addImageProvider(QLatin1StringView(PreviewImageProvider::name),
                                 new PreviewImageProvider);
}

} // namespace ImageProviders
