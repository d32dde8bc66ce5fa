#include "Formats.h"

namespace {

// One piece of a QLocale date or time format: a run of one pattern letter, or literal text
// (quoted literals keep their quotes).
struct FormatPiece
{
    QString text;
    QChar letter; // null for literal text
};

QList<FormatPiece> formatPieces(const QString &format)
{
    QList<FormatPiece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        if (c == QLatin1Char('\'')) {
            while (end < format.size() && format.at(end) != QLatin1Char('\''))
                ++end;
            end = qMin(end + 1, format.size());
        } else if (c.isLetter() && c.unicode() < 128) {
            while (end < format.size() && format.at(end) == c)
                ++end;
        } else {
            while (end < format.size() && format.at(end) != QLatin1Char('\'') &&
                   !(format.at(end).isLetter() && format.at(end).unicode() < 128))
                ++end;
        }
        const QString text = format.mid(i, end - i);
        pieces.append({text, c.isLetter() && c.unicode() < 128 ? c : QChar()});
        i = end;
    }
    return pieces;
}

QString joined(const QList<FormatPiece> &pieces)
{
    QString format;
    for (const FormatPiece &piece : pieces)
        format += piece.text;
    return format;
}

// The date fields in the locale's order and words: its long date with the weekday and month
// abbreviated. A locale whose long date leaves out a field borrows the order of its language's
// main locale, or else of the C locale.
QString versionDatePattern(const QLocale &locale)
{
    const QLocale sources[] = {
        locale, QLocale(locale.language(), locale.script(), QLocale::AnyTerritory), QLocale::c()};
    for (const QLocale &source : sources) {
        QList<FormatPiece> pieces = formatPieces(source.dateFormat(QLocale::LongFormat));
        bool weekday = false, day = false, month = false, year = false;
        for (FormatPiece &piece : pieces) {
            if (piece.letter == QLatin1Char('d') && piece.text.size() >= 3) {
                weekday = true;
                piece.text = QStringLiteral("ddd");
            } else if (piece.letter == QLatin1Char('d')) {
                day = true;
            } else if (piece.letter == QLatin1Char('M')) {
                month = true;
                // A numbered month ("3月") stays as the locale writes it.
                if (piece.text.size() >= 3)
                    piece.text = QStringLiteral("MMM");
            } else if (piece.letter == QLatin1Char('y')) {
                year = true;
            }
        }
        if (weekday && day && month && year)
            return joined(pieces);
    }
    return QStringLiteral("ddd d MMM yyyy");
}

// The hour and two-digit minute in the locale's short time, without seconds.
QString versionTimePattern(const QLocale &locale)
{
    for (const QLocale &source : {locale, QLocale::c()}) {
        QList<FormatPiece> pieces;
        bool hour = false, minute = false;
        for (FormatPiece piece : formatPieces(source.timeFormat(QLocale::ShortFormat))) {
            const QChar letter = piece.letter;
            if (letter == QLatin1Char('s') || letter == QLatin1Char('z') ||
                letter == QLatin1Char('t')) {
                // The separator before a dropped field goes with it.
                if (!pieces.isEmpty() && pieces.last().letter.isNull())
                    pieces.removeLast();
                continue;
            }
            if (letter == QLatin1Char('h') || letter == QLatin1Char('H'))
                hour = true;
            if (letter == QLatin1Char('m')) {
                minute = true;
                piece.text = QStringLiteral("mm");
            }
            // The day period of the locale's data ("下午") is the am/pm marker here.
            if (letter == QLatin1Char('B'))
                piece.text = QStringLiteral("AP");
            pieces.append(piece);
        }
        if (hour && minute)
            return joined(pieces);
    }
    return QStringLiteral("HH:mm");
}

} // namespace

QString Formats::versionDateText(const QDateTime &date, const QLocale &locale,
                                 const QTimeZone &zone)
{
    if (!date.isValid())
        return {};
    return locale.toString(date.toTimeZone(zone), versionDatePattern(locale) + QLatin1Char(' ') +
                                                      versionTimePattern(locale));
}

QString Formats::formatVersionDate(const QVariant &date)
{
    if (date.metaType().id() != QMetaType::QDateTime)
        return {};
    return versionDateText(date.toDateTime(), QLocale(), QTimeZone::systemTimeZone());
}

QString Formats::byteCountText(qint64 bytes, const QLocale &locale)
{
    const quint64 magnitude = bytes < 0 ? 0 - quint64(bytes) : quint64(bytes);
    if (magnitude == 1 && locale.language() == QLocale::English) // Qt writes "1 bytes"
        return locale.toString(bytes) + QStringLiteral(" byte");

    // Bytes and kilobytes whole, megabytes to one place, larger units to two. The count is
    // rounded in its unit before the unit is settled, so that 999,999 bytes read "1 MB" rather
    // than "1,000 kB".
    int power = 0;
    quint64 unit = 1;
    while (power < 6 && magnitude / 1000 >= unit) {
        unit *= 1000;
        ++power;
    }
    constexpr quint64 placeScale[] = {1, 10, 100};
    int places = 0;
    quint64 steps = 0;
    for (;;) {
        places = power < 2 ? 0 : power == 2 ? 1 : 2;
        const quint64 step = unit / placeScale[places];
        steps = magnitude / step + (magnitude % step * 2 >= step ? 1 : 0);
        if (power == 6 || steps * step / 1000 < unit)
            break;
        unit *= 1000;
        ++power;
    }
    // No trailing zeros: "1 MB", "1.5 GB".
    while (places > 0 && steps % 10 == 0) {
        steps /= 10;
        --places;
    }
    const quint64 rounded = steps * (unit / placeScale[places]);
    // Qt picks the same unit for the rounded count and writes it in the locale's words.
    return locale.formattedDataSize(bytes < 0 ? -qint64(rounded) : qint64(rounded), places,
                                    QLocale::DataSizeSIFormat);
}

QString Formats::formatByteCount(qint64 bytes)
{
    return byteCountText(bytes, QLocale());
}
