#pragma once

class QQmlEngine;

/// The image providers the views take pictures from ("itemicon", "previewfile").
namespace ImageProviders {

/// Gives `engine` every image provider it lacks, on the GUI thread, before its views ask for a
/// picture. As it adds the item icons it settles the icon theme (ItemIconProvider::settleTheme()),
/// so that the image loader's thread never changes it.
void addTo(QQmlEngine *engine);

} // namespace ImageProviders
