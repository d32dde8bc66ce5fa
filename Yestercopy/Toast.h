#pragma once

#include "Restore.h"

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

/// The window's one transient message. Every message gets a new id, so the same text twice
/// is two different messages.
struct Toast
{
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariant record READ recordValue)
    Q_PROPERTY(bool isError MEMBER isError)

public:
    QUuid id;
    QString text;
    /// The restore this message reports, which its Undo reverses; only on a restore's success.
    std::optional<RestoreRecord> record;
    bool isError = false;

    /// A new message with `text`, not an error.
    [[nodiscard]] static Toast message(QString text, std::optional<RestoreRecord> record = {})
    {
        return {QUuid::createUuid(), std::move(text), std::move(record), false};
    }
    /// A new error message with `text` and no Undo.
    [[nodiscard]] static Toast error(QString text)
    {
        return {QUuid::createUuid(), std::move(text), std::nullopt, true};
    }

    /// The record for QML: a RestoreRecord, or undefined.
    [[nodiscard]] QVariant recordValue() const
    {
        return record ? QVariant::fromValue(*record) : QVariant();
    }

    bool operator==(const Toast &) const = default;
};
