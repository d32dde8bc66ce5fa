#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// One running instance per user: a later launch hands its request to the running one over a
/// local socket that only the user's own processes can reach, and exits.
class InstanceChannel final : public QObject
{
    Q_OBJECT

public:
    /// What a launch asks of the running instance.
    struct Request
    {
        enum class Kind {
            activate, ///< launched without items: bring the window forward
            open,     ///< items handed over as opened documents
            service,  ///< items handed over through the file manager's "Previous Versions…"
        };
        Kind kind = Kind::activate;
        QList<QUrl> urls;

        bool operator==(const Request &) const = default;
    };

    /// The answer of the running instance: empty when it took the request, else the text to
    /// show the user.
    using Reply = QString;

    /// A channel on the socket `name` (a path); serverName() when empty.
    explicit InstanceChannel(QString name = {}, QObject *parent = nullptr);
    ~InstanceChannel() override;

    /// The per-user socket: in the user's runtime folder when there is one, else in the
    /// temporary folder under a name with the user's id.
    [[nodiscard]] static QString serverName();

    /// Hands `request` to the running instance and waits for its reply; none when no instance
    /// runs (or it does not answer within `timeoutMs`).
    [[nodiscard]] std::optional<Reply> handOver(const Request &request,
                                                int timeoutMs = 5'000) const;

    /// Becomes the running instance; false when the socket cannot be made.
    bool listen();

    /// What the running instance answers a request with; set before listen().
    std::function<Reply(const Request &)> handler;

    /// The arguments of a launch (without the program) as a request: "--service" marks a
    /// hand-over from the file manager's action; the rest are paths or URLs, relative paths taken
    /// from `workingFolder`.
    [[nodiscard]] static Request requestFrom(const QStringList &arguments,
                                             const QString &workingFolder);

private:
    void serve(class QLocalSocket *socket);

    QString m_name;
    QLocalServer m_server;
};
