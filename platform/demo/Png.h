#pragma once

#include <QByteArray>

/// Encodes an 8-bit RGB image (rows top to bottom, 3 bytes a pixel, no padding) as PNG.
[[nodiscard]] QByteArray encodePng(int width, int height, const QByteArray &rgb);
