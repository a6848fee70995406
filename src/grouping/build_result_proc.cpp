#include "grouping/build_result_proc.h"

#include <algorithm>
#include <exception>

namespace songsieve {

namespace {

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

int compareText(const QString& a, const QString& b) { return sign(QString::compare(a, b, Qt::CaseInsensitive)); }

bool sameText(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

} // namespace

int GroupingComparator::compare(const TrackRecord& a, const TrackRecord& b) const
{
    if (!groupingParams)
        return 0;
    const SearchParameters& p = *groupingParams;
    if (p.issamename)
        if (const int c = compareText(a.name, b.name))
            return c;
    if (p.issameartist)
        if (const int c = compareText(a.artist, b.artist))
            return c;
    if (p.issamealbum)
        if (const int c = compareText(a.album, b.album))
            return c;
    if (p.issametime)
        return a.timev < b.timev ? -1 : a.timev > b.timev ? 1 : 0;
    return 0;
}

BuildResultProc::BuildResultProc(WorkerContext context, std::shared_ptr<TrackList> list_,
                                 std::shared_ptr<const SearchParameters> params)
    : context_(std::move(context)), list(std::move(list_)), searchparams(params), groupingOrder_{std::move(params)}
{
}

bool BuildResultProc::IsSameTag(const TrackRecord& a, const TrackRecord& b) const
{
    if (!searchparams)
        return true;
    const SearchParameters& p = *searchparams;
    if (p.issameartist && !sameText(a.artist, b.artist))
        return false;
    if (p.issamename && !sameText(a.name, b.name))
        return false;
    if (p.issamealbum && !sameText(a.album, b.album))
        return false;
    if (!p.issametime)
        return true;
    return !a.time.isEmpty() && !b.time.isEmpty() && a.time == b.time;
}

void BuildResultProc::group()
{
    TrackList& records = *list;
    std::stable_sort(records.begin(), records.end(), groupingOrder_);

    const size_t n = records.size();
    int g = 0;
    bool newGroup = true;
    // Consumed from the front by index: record i is the front of the list at step i.
    for (size_t i = 0; i + 1 < n; ++i) {
        if (isCancelled())
            break;
        const TrackRef& a = records[i];
        const TrackRef& b = records[i + 1];
        MessagePayload payload;
        payload.record = a;
        context_.channel->post(msg::progress, payload);
        if (IsSameTag(*a, *b)) {
            if (newGroup) {
                ++g;
                a->gid = QString::number(g);
                payload.record = a;
                context_.channel->post(msg::step2, payload);
                newGroup = false;
            }
            b->gid = QString::number(g);
            payload.record = b;
            context_.channel->post(msg::step2, payload);
        } else {
            newGroup = true;
        }
        records[i].reset(); // the front record leaves the list
    }
}

void BuildResultProc::main()
{
    std::exception_ptr failure;
    try {
        if (list)
            group();
    } catch (...) {
        failure = std::current_exception();
    }
    if (list)
        list->clear();
    context_.channel->post(isCancelled() ? msg::addCancel : msg::buildFinish);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace songsieve
