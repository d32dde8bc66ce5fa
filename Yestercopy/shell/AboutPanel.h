#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// What the About panel shows beside the application's name and version: its notice line and
/// the credits. The
/// maker's web site and support address are settings (group "About"; the site's host is the
/// catalogue's maker site), with placeholder defaults under the reserved "example" domain.
class AboutPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString credits READ credits CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)

public:
    using QObject::QObject;

    /// The four lines of credits, plain text.
    [[nodiscard]] static QString credits();
    /// The maker's web site, e.g. "https://maker.example".
    [[nodiscard]] static QString makerSite();
    /// The support e-mail address.
    [[nodiscard]] static QString supportEmail();

    [[nodiscard]] static QString name();
    [[nodiscard]] static QString version();
    /// The notice line under the version: the copyright of the maker.
    [[nodiscard]] static QString notice();
};
