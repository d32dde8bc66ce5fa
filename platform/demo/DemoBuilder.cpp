/*
 * Builds a demo tree under a simulated system root: a volume table, a Time Machine state file, a
 * marker file, the privacy folder, links for the simulated tools, and a home folder as it was in
 * each of a chosen number of backups, in three local snapshots and now. demoItems() gives each
 * file's revisions and the story state each appears in. timeline() dates each state and its edits.
 * Builder maps each of the demo's states onto one of the story's states. It writes each state's
 * files with their modification times, hard-links unchanged copies between backups and snapshots,
 * and then times the folders by whether their entries changed. Only the first failure is kept, as
 * a message that run() returns; an empty message means the tree was built.
 */
#include "DemoBuilder.h"

#include "Png.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The story of the home folder is told in 16 states, oldest first: 12 backups, 3 local
// snapshots, then now (see `presence` below). A demo with another number of backups spreads the
// story's backups over its own.
constexpr int storyBackups = Demo::defaultBackups;
// The snapshots follow the backups in state order, and the last state is now, so a presence string
// has storyBackups + 4 digits.
constexpr int snapshotCount = 3;
// Above this many backups the large folder is left out: it would take 5,000 links a backup.
constexpr int largeFolderBackups = Demo::defaultBackups;

// Relative to each state's volume root.
const QString homeFolder = QStringLiteral("Users/demo");
const QString volumeName = QStringLiteral("Macintosh HD");
const QString diskName = QStringLiteral("Backup Disk");
const QString machineName = QStringLiteral("Demo’s Mac");

// One item of the home folder. `presence` holds one digit per state of the story: the revision
// the state holds (1 is the first), or 0 when the item is absent then.
struct Item
{
    QString path; // below the home folder
    // The revisions in order; a presence digit n selects revisions[n - 1].
    QList<QByteArray> revisions;
    // For "1111222000000000", revision 1 is in story states 0 to 3 and revision 2 in states 4 to
    // 6, and the item is absent from state 7 on.
    QByteArray presence;
    qint64 secondsBefore = 0; // each revision was saved this long before its first state's edits
};

// When each state was taken, and when the edits that it is the first to hold were made.
struct Timeline
{
    // Both vectors are indexed by the demo's state: its backups first, then the snapshots, then
    // now.
    std::vector<QDateTime> taken;
    std::vector<QDateTime> edited;
};

Timeline timeline(const QDateTime &now, int backups)
{
    static constexpr std::array<int, storyBackups> daysAgo = {41, 37, 33, 29, 25, 21,
                                                              17, 13, 10, 7,  4,  2};
    static constexpr std::array<int, snapshotCount> snapshotSecondsAgo = {
        20 * 3600 + 754, 9 * 3600 + 1321, 2 * 3600 + 17};
    const auto backupTime = [](const QDate &today, int i) {
        // For i = 3 the backup is 29 days back at 14:51:09: hour 9 + 15 % 10, minute 51 % 60 and
        // second 69 % 60.
        const QTime at(9 + (i * 5) % 10, (i * 17) % 60, (i * 23) % 60);
        return QDateTime(today.addDays(-daysAgo[i]), at);
    };
    QDateTime local = now.toLocalTime();
    // Drops the milliseconds, so every time derived from this one falls on a whole second.
    local = local.addMSecs(-local.time().msec());
    // With 12 backups there are 16 states, one for each digit of the presence strings.
    const int states = backups + snapshotCount + 1;
    Timeline times{std::vector<QDateTime>(states), std::vector<QDateTime>(states)};
    if (backups == storyBackups) {
        for (int i = 0; i < backups; ++i)
            times.taken[i] = backupTime(local.date(), i);
    } else {
        // Every 67 minutes up to the story's newest backup: longer than the hour over which
        // the edits a backup is the first to hold were saved, and never the same local time
        // twice across a clock change.
        const QDateTime newest = backupTime(local.date(), storyBackups - 1);
        for (int i = 0; i < backups; ++i)
            times.taken[i] = newest.addSecs(-qint64(backups - 1 - i) * 67 * 60);
    }
    for (int i = 0; i < snapshotCount; ++i)
        times.taken[backups + i] = local.addSecs(-snapshotSecondsAgo[i]);
    const int nowState = states - 1;
    times.taken[nowState] = local;
    for (int state = 0; state < nowState; ++state)
        times.edited[state] = times.taken[state].addSecs(-47 * 60);
    times.edited[nowState] = local.addSecs(-30 * 60);
    return times;
}

QString stamp(const QDateTime &when)
{
    // One name per second: a state taken at 14:51:09 gets a name ending in "-145109".
    return when.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

QByteArray binaryData(quint32 seed, int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed;
    // An xorshift step with shifts 13, 17 and 5; the top byte of each value becomes one byte, so a
    // given seed always gives the same bytes.
    for (char &byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = char(x >> 24);
    }
    // The first 8 generated bytes give way to the fixed 8-byte header, so the size stays the size
    // that was asked for.
    return QByteArray("YCDATA\0\x01", 8) + bytes.mid(8);
}

// A small sunset: sky, sea and a sun at the given height.
QByteArray sunset(int sunHeight, int red)
{
    constexpr int width = 96;
    constexpr int height = 64;
    constexpr int horizon = 40;
    QByteArray rgb(width * height * 3, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - 48;
            const double dy = y - sunHeight;
            // The sun is a disc of radius 10 around column 48 and row sunHeight, cut off at the
            // horizon.
            const bool sun = std::sqrt(dx * dx + dy * dy) < 10 && y < horizon;
            int r, g, b;
            if (sun) {
                r = 255, g = 220, b = 90;
            } else if (y < horizon) {
                // The sky grows greener and less blue downwards: at row 39, green is 207 and blue
                // 82.
                r = red, g = 90 + y * 3, b = 160 - y * 2;
            } else {
                // The sea grows bluer downwards, from 110 at the horizon to 179 at row 63, with a
                // small ripple in green.
                r = 20, g = 60 + (x + y) % 7, b = 110 + (y - horizon) * 3;
            }
            // Pixels are stored row by row, 3 bytes each, in the layout passed to encodePng.
            char *pixel = rgb.data() + (y * width + x) * 3;
            pixel[0] = char(r), pixel[1] = char(g), pixel[2] = char(b);
        }
    }
    return encodePng(width, height, rgb);
}

QList<Item> demoItems(bool largeFolder)
{
    //                    backups 1..12 | snapshots 1..3 | now
    QList<Item> items = {
        {QStringLiteral("To do.txt"),
         {"Call the plumber\nBook the car service\nReturn library books\n",
          "Book the car service\nReturn library books\nBuy a birthday present for Ana\n"},
         "1111111122222222"},
        {QStringLiteral("Documents/Notes.txt"),
         {"Garden project\n\n- Measure the back fence\n- Buy seeds: tomatoes, basil, beans\n"
          "- Ask Sam about the old shed\n",
          "Garden project\n\n- Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Ask Sam about the old shed\n- Order compost (6 bags)\n",
          "Garden project\n\n- Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Order compost (6 bags)\n- Shed: Sam takes it away on Saturday\n",
          "Garden project\n\n- Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Order compost (6 bags)\n- Shed: Sam takes it away on Saturday\n\n"
          "Watering\n\n- Every other evening\n- Check the hose connector\n",
          "Garden project\n\n- [x] Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Order compost (6 bags)\n- Shed: Sam takes it away on Saturday\n\n"
          "Watering\n\n- Every evening in July\n- Check the hose connector\n",
          "Garden project\n\n- [x] Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Order compost (6 bags)\n- Shed: Sam takes it away on Saturday\n\n"
          "Watering\n\n- Every evening in July\n- Check the hose connector\n\n"
          "Harvest log\n\n- 12 July: first tomatoes\n",
          "Garden project\n\n- [x] Measure the back fence\n- Buy seeds: tomatoes, basil, runner "
          "beans\n- Shed: Sam takes it away on Saturday\n\n"
          "Watering\n\n- Every evening in July\n- Check the hose connector\n\n"
          "Harvest log\n\n- 12 July: first tomatoes\n- 15 July: basil and beans\n"},
         "1122234455666777"},
        {QStringLiteral("Documents/Old plan.txt"),
         {"Move the office to the spare room.\n",
          "Move the office to the spare room.\nPaint it first (light grey).\n"},
         "1111222000000000"},
        {QStringLiteral("Recipes/Pancakes.txt"),
         {"200 g flour\n2 eggs\n300 ml milk\nA pinch of salt\n"},
         "1111111111111111"},
        {QStringLiteral("Recipes/Crème brûlée.txt"),
         {"500 ml cream\n5 egg yolks\n100 g sugar\n1 vanilla pod\n",
          "500 ml cream\n5 egg yolks\n90 g sugar\n1 vanilla pod\nBake at 150 °C for 40 min\n",
          "500 ml cream\n6 egg yolks\n90 g sugar\n1 vanilla pod\nBake at 150 °C for 35 min\n"
          "Brown the sugar with a torch\n"},
         "1111112222222223"},
        {QStringLiteral("Recipes/Lemon tart.txt"),
         {"Shortcrust pastry\n3 lemons\n4 eggs\n150 g sugar\n"},
         "0011111111111110"},
        {QStringLiteral("Recipes/Chili.txt"),
         {"500 g beans\n2 onions\n1 tin of tomatoes\nChili, cumin, paprika\n"},
         "0000111111111111"},
        {QStringLiteral("Recipes/Shakshuka.txt"),
         {"4 eggs\n1 tin of tomatoes\n1 red pepper\nCumin and paprika\n"},
         "0000000000000001"},
        {QStringLiteral("Recipes/Bread/Sourdough.txt"),
         {"500 g flour\n350 g water\n100 g starter\n10 g salt\n"},
         "1111111111111111"},
        {QStringLiteral("Archive 2023/Taxes 2023.txt"),
         {"Income, deductions and receipts for 2023.\n"},
         "1111111111000000"},
        {QStringLiteral("Archive 2023/Receipts/Receipt 01.txt"),
         {"Hardware store: 42.10\n"},
         "1111111111000000"},
        {QStringLiteral("Archive 2023/Receipts/Receipt 02.txt"),
         {"Garden centre: 18.75\n"},
         "1111111111000000"},
        {QStringLiteral("Archive 2023/Receipts/Receipt 03.txt"),
         {"Bookshop: 23.00\n"},
         "1111111111000000"},
        {QStringLiteral("Data/Measurements.bin"),
         {binaryData(0x9E3779B9u, 4096), binaryData(0x85EBCA6Bu, 4096),
          binaryData(0xC2B2AE35u, 6144)},
         "1112222233333333"},
        {QStringLiteral("Pictures/Sunset.png"),
         {sunset(14, 230), sunset(24, 240), sunset(34, 250)},
         "1111122222223333"},
    };
    // Each item's edits are 61 seconds earlier than the previous item's, so no two items share a
    // modification time; the fifteenth item's are 854 seconds early.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i].secondsBefore = i * 61;
    if (!largeFolder)
        return items;

    // The large folder: messages arrive in three batches, each saved over the days before
    // the first backup that holds it.
    struct Batch
    {
        int first, last;
        const char *presence;
        int spacing;
    };
    // Spacing is the number of seconds between two messages of a batch. Message 1 is dated 3999 ×
    // 600 = 2,399,400 seconds before its first state's edits, and the batch's last message is
    // dated at those edits.
    static constexpr std::array<Batch, 3> batches = {{{1, 4000, "1111111111111111", 600},
                                                      {4001, 4400, "0000111111111111", 420},
                                                      {4401, 5000, "0000000011111111", 300}}};
    for (const Batch &batch : batches) {
        for (int n = batch.first; n <= batch.last; ++n) {
            const QByteArray message = "From: letters@example.org\nTo: demo@example.org\n"
                                       "Subject: Weekly letter no. " +
                                       QByteArray::number(n) +
                                       "\n\nHello,\nthis is letter number " +
                                       QByteArray::number(n) + " of the archive.\n";
            // The number is padded to 4 digits, as in "Message 0001.eml", so that the names sort
            // in number order.
            items.append(
                Item{QStringLiteral("Mail Archive/Message %1.eml").arg(n, 4, 10, QChar(u'0')),
                     {message},
                     batch.presence,
                     qint64(batch.last - n) * batch.spacing});
        }
    }
    return items;
}

class Builder
{
public:
    // m_listings and m_folderTimes are sized from m_states, which is declared before them and is
    // therefore set first. The large folder is left out above largeFolderBackups backups.
    Builder(QString root, const QDateTime &now, int backups)
        : m_root(std::move(root))
        , m_backups(backups)
        , m_states(backups + snapshotCount + 1)
        , m_times(timeline(now, backups))
        , m_items(demoItems(backups <= largeFolderBackups))
        , m_listings(m_states)
        , m_folderTimes(m_states)
    {}

    QString run(const QString &simtm);

private:
    [[nodiscard]] int nowState() const { return m_states - 1; }
    /// The state of the story that `state` shows.
    [[nodiscard]] int storyState(int state) const;
    /// The revision of `item` in `state`; 0 when it is absent then.
    [[nodiscard]] int revisionIn(const Item &item, int state) const
    {
        // Turns the state's presence digit into a number: '0' gives 0, meaning absent.
        return item.presence[storyState(state)] - '0';
    }
    [[nodiscard]] QDateTime revisionTime(const Item &item, int revision) const;
    void writeState(int state, const QString &volumeRoot);
    void setFolderTimes(int state, const QString &volumeRoot);
    bool makeFolder(const QString &path);
    bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {});
    bool setModified(const QString &path, const QDateTime &when);
    bool symlink(const QString &target, const QString &path);
    bool fail(const QString &what, const QString &path);

    QString m_root;
    int m_backups;
    int m_states;
    Timeline m_times;
    QList<Item> m_items;
    // The first copy of each (item, revision) written, for hard links from the later ones.
    QHash<std::pair<qsizetype, int>, QString> m_written;
    QSet<QString> m_madeFolders;
    // Each state's folders (below the volume root) with their entries' names.
    std::vector<QHash<QString, QSet<QString>>> m_listings;
    std::vector<QHash<QString, QDateTime>> m_folderTimes;
    QString m_error;
};

int Builder::storyState(int state) const
{
    // The snapshots and now map onto the story's last four states, whatever the number of backups.
    if (state >= m_backups)
        return storyBackups + (state - m_backups);
    // Backup states are spread over the story's backups: with 24 backups, state 5 shows story
    // state 5 × 12 / 24 = 2; with 3 backups, states 0, 1 and 2 show story states 0, 4 and 8.
    return int(qint64(state) * storyBackups / m_backups);
}

QDateTime Builder::revisionTime(const Item &item, int revision) const
{
    int first = 0;
    // The revision must be present in some state; it is looked for from state 0 onward.
    while (revisionIn(item, first) != revision)
        ++first;
    // An item with secondsBefore 122 whose revision first appears in state 4 is dated 122 seconds
    // before state 4's edits.
    return m_times.edited[first].addSecs(-item.secondsBefore);
}

bool Builder::fail(const QString &what, const QString &path)
{
    // Only the first failure is kept; later ones, often caused by it, do not replace its message.
    if (m_error.isEmpty())
        m_error = QStringLiteral("cannot %1 %2").arg(what, path);
    return false;
}

bool Builder::makeFolder(const QString &path)
{
    // Remembers folders already made, so that files sharing a folder do not call mkpath again.
    if (m_madeFolders.contains(path))
        return true;
    if (!QDir().mkpath(path))
        return fail(QStringLiteral("make the folder"), path);
    m_madeFolders.insert(path);
    return true;
}

bool Builder::setModified(const QString &path, const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    // 1500 ms gives 1 second and 500,000,000 nanoseconds, used for both the access and the
    // modification time.
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
    // AT_SYMLINK_NOFOLLOW sets a link's own times instead of its target's.
    if (utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(QStringLiteral("set the modification time of"), path);
    return true;
}

bool Builder::writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    QFile file(path);
    // A short write or a failed flush counts as a failure, like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return fail(QStringLiteral("write"), path);
    file.close();
    // The time is set after the file is closed; without a valid time the file keeps the time of
    // the write.
    return !modified.isValid() || setModified(path, modified);
}

bool Builder::symlink(const QString &target, const QString &path)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("make the link"), path);
    return true;
}

void Builder::writeState(int state, const QString &volumeRoot)
{
    // The loop ends at the first failure, including one from an earlier state.
    for (qsizetype i = 0; i < m_items.size() && m_error.isEmpty(); ++i) {
        const Item &item = m_items[i];
        const int revision = revisionIn(item, state);
        if (revision == 0)
            continue;
        const QString relative = homeFolder + u'/' + item.path;
        const QString path = volumeRoot + u'/' + relative;
        if (!makeFolder(QFileInfo(path).path()))
            return;
        // Register the item's folders and their entries for the folder times.
        for (QString child = relative, parent = QFileInfo(child).path(); parent != u".";
             child = parent, parent = QFileInfo(child).path())
            m_listings[state][parent].insert(QFileInfo(child).fileName());

        // Backups and snapshots share unchanged files, as Time Machine's own do; the home
        // folder gets copies of its own, so that editing it never reaches into a backup.
        const std::pair key{i, revision};
        // The now state never links to a backup copy, so editing the home folder never changes a
        // file inside a backup.
        if (state != nowState()) {
            const auto earlier = m_written.constFind(key);
            // When there is no earlier copy or the link fails, the file is written out in full.
            if (earlier != m_written.cend() && ::link(QFile::encodeName(*earlier).constData(),
                                                      QFile::encodeName(path).constData()) == 0)
                continue;
        }
        // Presence digits count from 1, so revision n is revisions[n - 1].
        if (!writeFile(path, item.revisions[revision - 1], revisionTime(item, revision)))
            return;
        // Only copies inside backups and snapshots are recorded as link targets.
        if (state != nowState())
            m_written.insert(key, path);
    }
    // The folder times are set after all the state's files, since adding entries changes a
    // folder's time.
    setFolderTimes(state, volumeRoot);
}

void Builder::setFolderTimes(int state, const QString &volumeRoot)
{
    // A folder's time changes only when an entry comes or goes, as on a real disk.
    QStringList folders = m_listings[state].keys();
    for (const QString &folder : std::as_const(folders)) {
        // A folder whose entry names match the previous state's keeps that state's time; state 0
        // and any change take this state's edit time.
        const bool same =
            state > 0 && m_listings[state - 1].value(folder) == m_listings[state][folder];
        m_folderTimes[state][folder] =
            same ? m_folderTimes[state - 1][folder] : m_times.edited[state];
    }
    // Deepest first: setting a folder's time does not touch its parent's.
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.count(u'/') > b.count(u'/'); });
    for (const QString &folder : std::as_const(folders)) {
        if (!setModified(volumeRoot + u'/' + folder, m_folderTimes[state][folder]))
            return;
    }
}

QString Builder::run(const QString &simtm)
{
    // Tab-separated mount point, name, type and access, as parseVolumeTable reads them.
    const QString tableText = QStringLiteral("# mount point\tname\ttype\taccess\n"
                                             "/\t%1\tapfs\trw\n"
                                             "/Volumes/%2\t%2\thfs\trw\n")
                                  .arg(volumeName, diskName);
    const QString stateText =
        QStringLiteral("# The simulated Time Machine state (platform/README.md).\n"
                       "# state: ready, not-set-up, disconnected or denied\n"
                       "state: ready\n"
                       "kind: Local\n");
    // These results are not checked here; a failure is still recorded in m_error and ends the loop
    // below.
    writeFile(m_root + QStringLiteral("/.volumes"), tableText.toUtf8());
    writeFile(m_root + QStringLiteral("/.tmstate"), stateText.toUtf8());
    writeFile(m_root + u'/' + Demo::markerName,
              "Made by yc-demo; running yc-demo on this folder again replaces it.\n");
    makeFolder(m_root + QString::fromUtf16(SystemRoot::privacyFolder));

    for (const QString &tool : SystemRoot::toolPaths()) {
        // The link for "/usr/bin/tmutil" is made at the root followed by that path, and it points
        // to simtm.
        const QString link = m_root + tool;
        if (makeFolder(QFileInfo(link).path()))
            symlink(simtm, link);
    }

    const QString machine =
        m_root + QStringLiteral("/Volumes/%1/Backups.backupdb/%2").arg(diskName, machineName);
    // The loop stops at the first failure, and later states are not made.
    for (int state = 0; state < m_states && m_error.isEmpty(); ++state) {
        QString volumeRoot;
        QString top; // the dated folder, timed at the state's own instant
        if (state < m_backups) {
            // Backups are placed under the machine's folder by the time stamp, each holding a copy
            // of the volume.
            top = machine + u'/' + stamp(m_times.taken[state]);
            volumeRoot = top + u'/' + volumeName;
        } else if (state < nowState()) {
            // Snapshots are placed under .snapshots, named after the volume and the time stamp.
            top = m_root + QStringLiteral("/.snapshots/%1/com.apple.TimeMachine.%2.local")
                               .arg(volumeName, stamp(m_times.taken[state]));
            volumeRoot = top;
        } else {
            // The now state is written into the root itself.
            volumeRoot = m_root;
        }
        if (!makeFolder(volumeRoot))
            break;
        writeState(state, volumeRoot);
        if (!top.isEmpty()) {
            // Times are set after the files are written, since writing entries would change them
            // again.
            setModified(volumeRoot, m_times.taken[state]);
            setModified(top, m_times.taken[state]);
        }
    }
    if (m_error.isEmpty())
        symlink(stamp(m_times.taken[m_backups - 1]), machine + QStringLiteral("/Latest"));
    return m_error;
}

} // namespace

namespace Demo {

QString build(const QString &root, const QString &simtm, const QDateTime &now, int backups)
{
    // Anything outside 1 to maximumBackups is refused before any file is written.
    if (backups < 1 || backups > maximumBackups)
        return QStringLiteral("the number of backups must be from 1 to %1").arg(maximumBackups);
    return Builder(root, now, backups).run(simtm);
}

} // namespace Demo
