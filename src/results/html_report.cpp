// SPDX-License-Identifier: MIT
#include "results/html_report.h"


#include "core/conversions.h"
#include "marking/mark_rules.h"
#include "results/results_table.h"
#include "results/row_differences.h"
#include "results/row_shading.h"

namespace songsieve {

namespace {

// Builds the result rows into one HTML page in a single pass over the list. The loop writes one
// table row per track and gathers the totals as it goes; the heading row and the totals line are
// made afterwards, and all of it is then put into a fixed page template. Rows of a group must be
// adjacent and their showid flags already set, since both are read here and not worked out. Texts
// taken from the tracks go through the escaping helper before they enter the markup.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }


} // namespace

QByteArray htmlReport(const TrackList& rows, bool withVersion)
{
    struct Column { const char* key; const char* title; bool right; };
    std::vector<Column> columns = {
        {"name", "Name", false},         {"artist", "Artist", false},     {"album", "Album", false},
        {"time", "Time", true},          {"bitrate", "Bit Rate", true},   {"sizestring", "Size", true},
        {"rating", "Rating", true},      {"playcount", "Plays", true},    {"dateadded", "Date Added", false},
        {"hasartwork", "Artwork", false}, {"kind", "Kind", false},        {"location", "Location", false},
    };
    // Version goes in right after Name. The heading and the cells are both made from this list, so
    // a column added or moved here stays aligned in both.
    if (withVersion)
        columns.insert(columns.begin() + 1, Column{"version", "Version", false});

    int groups = 0, marked = 0, dead = 0;
    // The sum needs 64 bits: two marked files of 1,500,000,000 bytes give 3,000,000,000, more than
    // a 32-bit int holds.
    qint64 markedBytes = 0;
    QString body;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TrackRecord& r = *rows[i];
        // A group starts at the first row and wherever the group number differs from the row
        // before, so the gids 1, 1, 2 count as two groups.
        const bool firstOfGroup = i == 0 || readInt(rows[i - 1]->gid) != readInt(r.gid);
        groups += firstOfGroup;
        // A ticked row is never shown as kept, even if it is the one keptRowOfGroup names, so a
        // row cannot be labelled both "keep" and "remove".
        const bool kept = keptRowOfGroup(rows, i) == i && !r.checkbox;
        if (r.checkbox) {
            ++marked;
            markedBytes += readInt64(r.size);
        }
        dead += r.isdead;
        QStringList classes;
        classes << (r.showid == QLatin1String("1") ? QStringLiteral("shade") : QStringLiteral("plain"));
        if (firstOfGroup)
            classes << QStringLiteral("first");
        if (r.checkbox)
            classes << QStringLiteral("marked");
        if (kept)
            classes << QStringLiteral("kept");
        // Passing the texts to one arg call fills the places in one go. With chained calls, a "%1"
        // or "%2" inside an inserted text could be taken for a place to fill.
        body += QStringLiteral("<tr class=\"%1\"><td class=\"group\">%2</td><td class=\"mark\">%3</td>")
                    .arg(classes.join(u' '), escaped(r.gid),
                         r.checkbox ? QStringLiteral("remove") : kept ? QStringLiteral("keep") : QString());
        for (const Column& c : columns) {
            const QString key = QString::fromLatin1(c.key);
            // The kind is derived from the location and is empty when no kind can be read from it;
            // the other columns show the record's own value as text.
            QString text = key == QLatin1String("kind") ? kindOfLocation(r.location).value_or(QString()) : cellText(r.value(key));
            if (key == QLatin1String("location") && r.isdead)
                text += QStringLiteral(" (missing)");
            body += QStringLiteral("<td%1>%2</td>").arg(c.right ? QStringLiteral(" class=\"num\"") : QString(), escaped(text));
        }
        body += QStringLiteral("</tr>\n");
    }

    QString head;
    for (const Column& c : columns)
        head += QStringLiteral("<th>%1</th>").arg(QString::fromLatin1(c.title));
    const QString shade = QStringLiteral("rgb(%1,%2,%3)").arg(kShadeColour.red).arg(kShadeColour.green).arg(kShadeColour.blue);
    auto count = [](qsizetype n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    // The word follows the number, so one group and three tracks read "1 group, 3 tracks". An
    // empty list still gives a totals line, with zeros.
    const QString totals = QStringLiteral("%1, %2, %3 marked for removal (%4), %5 with a missing file")
                               .arg(count(groups, "group", "groups"), count(qsizetype(rows.size()), "track", "tracks"),
                                    QString::number(marked), sizeText(QString::number(markedBytes)), QString::number(dead));
    // The places are %1 the shading colour, %2 the totals, %3 the headings and %4 the rows. They
    // are filled by one call because the rows can contain percent signs from track names. The
    // "100%" in the style is left alone, as no digit follows its percent sign.
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><meta charset=\"utf-8\"/>\n"
        "<title>Songsieve: duplicate tracks</title>\n"
        "<style>\n"
        "body { font: 13px system-ui, sans-serif; margin: 16px; color: #1d1d1f; background: #fff; }\n"
        "h1 { font-size: 18px; margin: 0 0 4px; } p.totals { margin: 0 0 12px; color: #555; }\n"
        "table { border-collapse: collapse; width: 100%; }\n"
        "th { text-align: left; border-bottom: 1px solid #bbb; padding: 4px 6px; position: sticky; top: 0; background: #f4f4f4; }\n"
        "td { padding: 3px 6px; white-space: nowrap; } td.num { text-align: right; }\n"
        "tr.shade td { background: %1; } tr.first td { border-top: 1px solid #d4dbe8; }\n"
        "tr.marked td { text-decoration: line-through; color: #8a8a8a; } tr.marked td.mark, tr.marked td.group { text-decoration: none; }\n"
        "tr.kept td { font-weight: 600; } tr.marked td.mark { color: #b00020; } tr.kept td.mark { color: #0a7a2f; }\n"
        "td.group { color: #888; }\n"
        "</style></head><body>\n"
        "<h1>Duplicate tracks</h1>\n"
        "<p class=\"totals\" id=\"totals\">%2</p>\n"
        "<table><thead><tr><th>Group</th><th>Mark</th>%3</tr></thead><tbody>\n%4</tbody></table>\n"
        "</body></html>\n")
                             .arg(shade, escaped(totals), head, body);
    return page.toUtf8();
}

} // namespace songsieve
