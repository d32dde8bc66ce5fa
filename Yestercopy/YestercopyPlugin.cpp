#include "ItemIconProvider.h"
#include "PreviewLoader.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_Yestercopy();
Q_GHS_KEEP_REFERENCE(qml_register_types_Yestercopy)

/// The "Yestercopy" module's plugin: every engine that imports the module gets the image
/// providers its views take pictures from, before any view asks for one.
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
        engine->addImageProvider(QLatin1StringView(ItemIconProvider::name), new ItemIconProvider);
        engine->addImageProvider(QLatin1StringView(PreviewImageProvider::name),
                                 new PreviewImageProvider);
    }
};

#include "YestercopyPlugin.moc"
