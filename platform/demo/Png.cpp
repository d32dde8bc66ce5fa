/*
 * Writes a PNG image from raw RGB bytes. encodePng builds the IHDR header and puts a filter byte
 * before each row. It deflates the rows with qCompress, then wraps header, pixel data and end
 * marker in chunks. Each chunk gets its length and CRC-32 from chunk, bigEndian and crc32.
 */
#include "Png.h"

#include <QtEndian>

#include <array>

namespace {

quint32 crc32(const QByteArray &bytes)
{
    // The 256-entry table is built once, on the first call, for the reflected CRC-32 that PNG
    // uses.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    // The CRC covers the four type bytes and the data but not the length field.
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

} // namespace

QByteArray encodePng(int width, int height, const QByteArray &rgb)
{
    QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height));
    header.append(char(8)); // bit depth
    header.append(char(2)); // colour type: RGB
    header.append(3, '\0'); // deflate, adaptive filtering, no interlace

    QByteArray raw;
    // Each row is 3 bytes a pixel, so width 4 gives a stride of 12; rgb must hold height times
    // stride bytes.
    const qsizetype stride = qsizetype(width) * 3;
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // filter: none
        raw.append(rgb.constData() + y * stride, stride);
    }
    // qCompress yields a zlib stream after a four-byte length of its own.
    const QByteArray deflated = qCompress(raw, 9).mid(4);

    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) +
           chunk("IEND", {});
}
