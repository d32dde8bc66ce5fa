#pragma once

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

/// One running instance per user: the first launch takes a lock in the user's private runtime
/// folder and answers on a local socket there; a later launch hands its request to it and
/// exits.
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
        /// File URLs, their bytes percent-encoded (see fileUrl()), and addresses of other
        /// kinds as they were given.
        QList<QUrl> urls;

        bool operator==(const Request &) const = default;
    };

    /// The answer of the running instance: empty when it took the request, else the text to
    /// show the user.
    using Reply = QString;

    /// A connection may stay this long without having sent its whole request.
    static constexpr int idleLimitMs = 5'000;
    /// At most this many connections are served at a time; more are dropped at once.
    static constexpr int maxConnections = 8;

    /// A channel in `folder`, which must be private to the user; runtimeFolder() when empty.
    explicit InstanceChannel(QString folder = {}, QObject *parent = nullptr);
    ~InstanceChannel() override;

    /// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user's
    /// that only they can reach, else "yestercopy-<uid>" in the temporary folder, made for them
    /// (or left by an earlier run of theirs). Empty when neither can be had (another user holds
    /// the name).
    [[nodiscard]] static QString runtimeFolder();

    /// The folder this channel works in; empty when there is none.
    [[nodiscard]] QString folder() const { return m_folder; }

    /// What became of a request handed to the running instance.
    struct HandOver
    {
        /// The running instance's reply; when it gave none, why not.
        Reply reply;
        /// False when the instance holds the lock but took nothing (it is stopped or hangs).
        bool answered = true;

        bool operator==(const HandOver &) const = default;
    };

    /// Becomes the running instance, or hands `request` to the one that is: none when this
    /// process now holds the instance (or there is no private folder, see isGuarded()), else
    /// what the running instance did with it. A running instance that is still starting is
    /// waited for, up to `waitMs`.
    [[nodiscard]] std::optional<HandOver> claimOrHandOver(const Request &request,
                                                          int waitMs = 30'000);

    /// This process holds the instance's lock: it is the only instance of the user.
    [[nodiscard]] bool isGuarded() const { return m_lock >= 0; }

    /// Takes the instance's lock, held until the process ends; false when another process
    /// holds it or there is no private folder.
    bool claim();

    /// Hands `request` to the running instance and waits for its reply; none when no instance
    /// answers within `timeoutMs`.
    [[nodiscard]] std::optional<Reply> handOver(const Request &request,
                                                int timeoutMs = 5'000) const;

    /// Answers later launches; only the holder of the lock listens. False when it cannot.
    bool listen();

    /// What the running instance answers a request with; set before the event loop runs.
    std::function<Reply(const Request &)> handler;

    /// The arguments of a launch (without the program, their bytes kept) as a request:
    /// "--service" marks a hand-over from the file manager's action, "-snapshot" is the
    /// application's own and empty arguments are skipped. "file:" arguments are file URLs, and
    /// "scheme://…" ones of any other scheme are addresses kept as they are; every other one is
    /// a path, a relative one taken from `workingFolder`. A file URL of another machine is not
    /// usable and gives nothing.
    [[nodiscard]] static Request requestFrom(const QStringList &arguments,
                                             const QString &workingFolder);

private:
    void serve(class QLocalSocket *socket);

    QString m_folder;
    QLocalServer m_server;
    int m_lock = -1;
    int m_serving = 0;
};
