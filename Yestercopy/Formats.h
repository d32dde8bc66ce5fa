#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// The one way dates and byte counts are written: a version's date and a file's size, in the
/// user's locale.
class Formats : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// `date` with abbreviated weekday and month, day, year, hour (with the am/pm marker where
    /// `locale` uses one) and minute, in `zone`; the locale orders the fields and words them,
    /// and every locale shows all six. Never seconds.
    [[nodiscard]] static QString versionDateText(const QDateTime &date, const QLocale &locale,
                                                 const QTimeZone &zone);
    /// versionDateText() in the user's locale and time zone; empty for anything but a date.
    [[nodiscard]] Q_INVOKABLE static QString formatVersionDate(const QVariant &date);

    /// A byte count as the file manager writes it ("345 bytes", "12 kB", "1.5 MB", "2.35 GB"),
    /// in decimal units, in `locale`. A count that rounds to 1,000 of a unit is 1 of the next.
    [[nodiscard]] static QString byteCountText(qint64 bytes, const QLocale &locale);
    /// byteCountText() in the user's locale.
    [[nodiscard]] Q_INVOKABLE static QString formatByteCount(qint64 bytes);
};
