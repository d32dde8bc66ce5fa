#include "ItemIconProvider.h"
#include "PreviewLoader.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_Yestercopy();
Q_GHS_KEEP_REFERENCE(qml_register_types_Yestercopy)

/// The "Yestercopy" module's plugin: every engine that imports the module gets the image
/// providers its views take pictures from, and an icon theme with type icons, before any view
/// asks for a picture.
class YestercopyPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit YestercopyPlugin(QObject *parent = nullptr)
        : QQmlEngineExtensionPlugin(parent)
    {
        volatile auto registration = &qml_register_types_Yestercopy;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine *engine, const char *) override
    {
        // On the GUI thread, before the image loader's thread asks for the first icon.
        ItemIconProvider::settleTheme();
        engine->addImageProvider(QLatin1StringView(ItemIconProvider::name), new ItemIconProvider);
        engine->addImageProvider(QLatin1StringView(PreviewImageProvider::name),
                                 new PreviewImageProvider);
    }
};

#include "YestercopyPlugin.moc"
