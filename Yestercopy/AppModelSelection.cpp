#include "AppModel.h"

#include "Async.h"

namespace {

constexpr qsizetype contextLines = 3;

/// The comparison of the version copy at `location` with the current item at `current`, or
/// none when `stop` ended it first. Blocks while it reads both; runs on a pool thread.
std::optional<DetailState> compare(const QString &versionID, const QString &location,
                                   const QString &current, bool isFolder,
                                   const std::stop_token &stop)
{
    if (stop.stop_requested())
        return std::nullopt;
    DetailState result;
    result.versionID = versionID;
    if (isFolder) {
        if (Locator::exists(current)) {
            result.folderDiff = Compare::folderDiff(location, current);
        } else {
            // Nothing to compare with: every entry of the earlier folder is gone now.
            FolderDiff diff = FolderDiff::empty();
            diff.deleted = Compare::listing(location).values();
            Compare::sortByName(diff.deleted);
            result.folderDiff = std::move(diff);
        }
        return result;
    }
    const std::optional<QString> earlier = TextDiff::text(location);
    if (!earlier)
        return result;
    if (stop.stop_requested())
        return std::nullopt;
    const QString now = TextDiff::text(current).value_or(QString());
    const std::optional<TextDiff::Rows> rows = TextDiff::compare(*earlier, now, stop);
    // The rows of a large comparison take a while to list: not for a version left meanwhile.
    if (!rows || stop.stop_requested())
        return std::nullopt;
    const TextDiff::Counts counts = rows->counts();
    result.removed = counts.removed;
    result.added = counts.added;
    result.textDiff = TextDiff::collapse(*rows, contextLines).toList();
    return result;
}

} // namespace

// The selection and the comparison it loads.

void AppModel::selectionChanged()
{
    stopComparison();
    setDetail(std::nullopt);
    const std::optional<Version> version = selectedVersion();
    if (!version)
        return;
    if (version->isSnapshot() && !m_mounts.contains(version->id()))
        openSnapshot(*version);
    else
        loadDetail(*version);
}

void AppModel::loadDetail(const Version &version)
{
    // Whatever comparison runs now would be replaced or dropped.
    stopComparison();
    if (!m_item || !version.location) {
        setDetail(std::nullopt);
        return;
    }
    const QString id = version.id();
    // Only the newest load may publish: an older one of the same version (before a restore)
    // may finish later and would show the item as it was.
    const quint64 load = ++m_detailLoad;
    setDetail(DetailState::placeholder(id));
    const bool isFolder = version.stat && version.stat->isDirectory;
    const QString location = *version.location;
    const QString current = m_item->url;
    const std::stop_token stop = m_comparisonStop.get_token();
    // One comparison at a time: this one starts once the one before, told to stop, has ended.
    // Taking the future runs it even when the one before failed with an exception.
    const QFuture<std::optional<DetailState>> comparison = m_comparisonEnd.then(
        QtFuture::Launch::Async, [id, location, current, isFolder, stop](const QFuture<void> &) {
            return compare(id, location, current, isFolder, stop);
        });
    m_comparisonEnd =
        whenReady(comparison, [this, id, isFolder, load](const std::optional<DetailState> &result) {
            if (!result || m_selection != id || load != m_detailLoad)
                return;
            setDetail(*result);
            if (!result->textDiff && !result->folderDiff)
                setTab(DetailTab::preview);
            else if (!isFolder)
                setTab(DetailTab::changes);
        });
}

void AppModel::stopComparison()
{
    m_comparisonStop.request_stop();
    m_comparisonStop = std::stop_source();
}
