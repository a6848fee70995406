// SPDX-License-Identifier: MIT
// songsieve-cli mark and delete: a search, then what the auto-mark window's OK does for one rule,
// and for delete the Delete button, its confirmation and the deletion worker, with the console as the
// windows.
#include "cli/commands.h"

#include "cli/run_summary.h"
#include "cli/search_output.h"
#include "cli/search_session.h"
#include "deletion/delete_summary.h"
#include "results/results_table.h"
#include "marking/mark_rules.h"
#include "platform/system_services.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <set>
#include <unistd.h>

namespace songsieve::cli {

namespace {

// One choice of the auto-mark window: the radio tag, the variant's item index, and the kind or
// folder text for the tags that take one.
struct MarkChoice {
    // A default-constructed choice is therefore the rule "dead": applyMarks finds no combo box,
    // kind or folder to set for tag 9 and just selects the tag.
    int tag = 9; // any tag past the folder rule: dead tracks only
    int item = 0;
    QString text;
};

// One named rule of the auto-mark window that needs no text. The tag is also the index into the
// combos array of applyMarks, so tags 0 to 6 here and the order of that array must stay in step;
// the item is the index selected in that combo box.
struct ValueRule {
    const char* name;
    int tag;
    int item;
};

// The names say which rows of a group each rule keeps. The auto-mark window's first artwork item
// marks the tracks without artwork, so it is the rule that keeps those with it.
constexpr ValueRule kValueRules[] = {
    {"bitrate-highest", 0, 0},  {"bitrate-lowest", 0, 1},  {"time-longest", 1, 0},    {"time-shortest", 1, 1},
    {"size-largest", 2, 0},     {"size-smallest", 2, 1},   {"rating-highest", 3, 0},  {"rating-lowest", 3, 1},
    {"playcount-most", 4, 0},   {"playcount-least", 4, 1}, {"added-earliest", 5, 0},  {"added-latest", 5, 1},
    {"artwork-with", 6, 0},     {"artwork-without", 6, 1},
};

// Used in the error texts for --rule. The three names added by hand are the forms parseRule
// handles outside kValueRules, so a new form of that sort has to be added in both places.
QString ruleNames()
{
    QStringList names;
    for (const auto& r : kValueRules)
        names << QString::fromLatin1(r.name);
    names << QStringLiteral("dead") << QStringLiteral("kind=KIND") << QStringLiteral("folder=PATH");
    return names.join(QStringLiteral(" "));
}

// The names --keep takes: those of --rule but dead (a dead copy never wins anyway).
QString keepNames()
{
    return (keepValueCriterionNames() << QStringLiteral("kind=KIND") << QStringLiteral("folder=PATH")).join(u' ');
}

// Turns the text of --rule into the window's choice, or nullopt when it matches no form; the
// option's handler then makes the error text. Names are compared with their case as typed: "dead"
// matches, "Dead" does not.
std::optional<MarkChoice> parseRule(const QString& rule)
{
    for (const auto& r : kValueRules)
        if (rule == QLatin1String(r.name))
            return MarkChoice{r.tag, r.item, {}};
    if (rule == QLatin1String("dead"))
        return MarkChoice{};
    // "kind=" is five characters long, so more than five means that a kind follows: "kind=MP3"
    // gives tag 7 with "MP3", while a bare "kind=" falls through to nullopt. The text is kept as
    // typed, because the kinds it may match are known only after the search; applyMarks looks it
    // up.
    if (rule.startsWith(QLatin1String("kind=")) && rule.size() > 5)
        return MarkChoice{7, 0, rule.mid(5)};
    // The same test with the seven characters of "folder=", so an empty folder is refused instead
    // of being resolved to the current directory. From /home/u/work, "folder=../Music" becomes
    // /home/u/Music.
    if (rule.startsWith(QLatin1String("folder=")) && rule.size() > 7) {
        // The folder chooser gives full, clean paths; so does this: a relative folder is taken from the
        // current directory, and "." and ".." are resolved (links are not: locations do not follow them).
        return MarkChoice{8, 0, QDir::cleanPath(QDir::current().absoluteFilePath(rule.mid(7)))};
    }
    return std::nullopt;
}

// Checks a --sort column before the search runs, so that a misspelt name ends as a usage error and
// not after a long search. The comparison is case-sensitive.
bool isColumn(const QString& column)
{
    // Accepted by a test of its own, apart from the list of output keys that the error text of
    // --sort prints.
    if (column == QLatin1String("dtrack"))
        return true;
    for (const QString& key : recordKeysForOutput())
        if (column == key)
            return true;
    return false;
}


// What the options of mark and delete leave behind. The table's handlers write into it through a
// reference, so the object has to live at least as long as the table made for it.
struct MarkOptions {
    MarkChoice choice;
    // Needed because a default choice is already a valid rule (dead): without this flag, a command
    // line with no --rule could not be told from --rule dead.
    bool haveRule = false;
    // --keep: the criteria's names in order, folders made absolute and kinds upper-cased.
    std::optional<QStringList> keep;
    // Read on the --rule path of applyMarks; --keep leaves one copy of each group by itself and
    // returns before this is used.
    bool exceptOne = false;
    // Without a value the rows are marked in the order the search left them in.
    std::optional<QString> sortColumn;
    bool sortDescending = false;
    // delete only
    bool yes = false;
    bool deleteFiles = false;
    bool merge = false;
    bool dryRun = false;
    bool allowMissing = false; // delete although most files are missing and nothing is mapped
};

// The options of mark, and for delete its own after them.
OptionTable markOptionTable(MarkOptions& options, bool forDelete)
{
    // The empty text by which a handler says that its value is good. The handlers capture it by
    // copy, since they outlive this function, and capture options by reference, since they must
    // write into the caller's object.
    const auto ok = QString();
    OptionTable table = {
        {{QStringLiteral("r"), QStringLiteral("rule")}, QStringLiteral("RULE"),
         QStringLiteral(
             "these keep the copies they name in each group and mark the others:\n"
             "  bitrate-highest bitrate-lowest time-longest time-shortest\n"
             "  size-largest size-smallest rating-highest rating-lowest\n"
             "  playcount-most playcount-least added-earliest added-latest\n"
             "  (copies that tie all stay; a copy without a date added is neither\n"
             "  the earliest nor the latest, and is left unmarked)\n"
             "  artwork-with artwork-without  keep the copies with (without) artwork\n"
             "these mark the copies they name:\n"
             "  kind=KIND    the copies of that kind, by file extension (kind=MP3)\n"
             "  folder=PATH  the copies whose file lies in that folder or below it\n"
             "               (a relative PATH starts at the current directory)\n"
             "  dead         the dead copies only\n"
             "dead copies (their file is missing) are always marked, so every rule\n"
             "can mark all copies of a song; delete names such songs first"),
         [&options, ok](const QString& rule) {
             // The choice is stored only once it has parsed, so a bad value leaves options as it
             // was.
             const auto choice = parseRule(rule);
             if (!choice)
                 return QStringLiteral("--rule: unknown rule '%1' (%2)").arg(rule, ruleNames());
             options.choice = *choice;
             options.haveRule = true;
             return ok;
         }},
        {{QStringLiteral("keep")}, QStringLiteral("RULE,RULE..."),
         QStringLiteral("keep exactly one copy of each group and mark all the others: the\n"
                        "copy the first rule keeps, its ties broken by the next rule, and so\n"
                        "on; then the first of those left in the table's order. A copy whose\n"
                        "file exists always beats a dead one; a copy without a bit rate, size,\n"
                        "time or date added loses to every copy that has one. kind=KIND keeps\n"
                        "the copies of other kinds, folder=PATH those outside the folder\n"
                        "(bitrate-highest,artwork-with,playcount-most,added-earliest)"),
         [&options, ok](const QString& list) {
             QString why;
             // Only the verdict of the parse is used here. The names themselves go on as text,
             // because the window's priority list takes item names; they are rebuilt below in the
             // form the list is to hold.
             if (!parseKeepPriorities(list, &why))
                 return QStringLiteral("--keep: %1 (%2)").arg(why, keepNames());
             QStringList names;
             // The order of the parts is the order of priority and is kept. Spaces around a part
             // are dropped, so from /home/u the list "kind=mp3, folder=music" becomes "kind=MP3"
             // and "folder=/home/u/music".
             for (const QString& part : list.split(u',')) {
                 const QString name = part.trimmed();
                 if (name.startsWith(QLatin1String("folder=")))
                     names << QStringLiteral("folder=") + QDir::cleanPath(QDir::current().absoluteFilePath(name.mid(7)));
                 else if (name.startsWith(QLatin1String("kind=")))
                     names << QStringLiteral("kind=") + name.mid(5).toUpper();
                 else
                     names << name;
             }
             options.keep = names;
             return ok;
         }},
        {{QStringLiteral("except-one")}, {},
         QStringLiteral("leave exactly one copy of each group unmarked: the first one the rule\n"
                        "keeps (the last one for artwork, kind and folder), or the first copy\n"
                        "that is not dead when it keeps none, or the first copy when all are\n"
                        "dead. With dead it marks no copy that is alive: it only leaves the\n"
                        "first copy of a group whose copies are all dead unmarked"),
         [&options, ok](const QString&) {
             options.exceptOne = true;
             return ok;
         }},
        {{QStringLiteral("sort")}, QStringLiteral("COLUMN[:desc]"),
         QStringLiteral("sort inside the groups first, as a click on that column's header would\n"
                        "(a second click for :desc)"),
         [&options, ok](const QString& value) {
             QString column = value;
             bool descending = false;
             // The suffix is cut off before the name is checked: "name:desc" gives the column
             // "name" and descending order. ":asc" is taken too and means the same as no suffix.
             if (column.endsWith(QLatin1String(":desc"))) {
                 column.chop(5);
                 descending = true;
             } else if (column.endsWith(QLatin1String(":asc"))) {
                 column.chop(4);
             }
             if (!isColumn(column))
                 return QStringLiteral("--sort: unknown column '%1' (%2)")
                     .arg(column, QStringList(recordKeysForOutput().begin(), recordKeysForOutput().end())
                                      .join(QStringLiteral(" ")));
             options.sortColumn = column;
             options.sortDescending = descending;
             return ok;
         }},
    };
    // These options exist for delete alone; given to mark, they are unknown options and end as a
    // usage error. They come after the shared ones because the order of the table is also the
    // order of the help text.
    if (forDelete) {
        table.push_back({{QStringLiteral("delete-files")}, {}, QStringLiteral("also move the tracks' files to the Trash"),
                         [&options, ok](const QString&) {
                             options.deleteFiles = true;
                             return ok;
                         }});
        table.push_back({{QStringLiteral("merge")}, {},
                         QStringLiteral("carry play counts, ratings and playlists over to the kept copy\n"
                                        "(its group's first unmarked track) before a copy is deleted; an\n"
                                        "undo puts the copies back and takes the kept copies' history back"),
                         [&options, ok](const QString&) {
                             options.merge = true;
                             return ok;
                         }});
        table.push_back({{QStringLiteral("y"), QStringLiteral("yes")}, {}, QStringLiteral("delete without asking"),
                         [&options, ok](const QString&) {
                             options.yes = true;
                             return ok;
                         }});
        table.push_back({{QStringLiteral("n"), QStringLiteral("dry-run")}, {},
                         QStringLiteral("print what would be deleted (and, with --delete-files, moved to\n"
                                        "the Trash) and change nothing: no track, file or library file is\n"
                                        "touched, nothing is asked and no --yes is needed"),
                         [&options, ok](const QString&) {
                             options.dryRun = true;
                             return ok;
                         }});
        table.push_back({{QStringLiteral("allow-missing")}, {},
                         QStringLiteral("delete although most of the searched tracks' files are\n"
                                        "missing and no folder is mapped (a library from another\n"
                                        "computer: see --map-folder)"),
                         [&options, ok](const QString&) {
                             options.allowMissing = true;
                             return ok;
                         }});
    }
    return table;
}

QString usage(bool forDelete)
{
    QString text;
    if (forDelete) {
        text = QStringLiteral(
            "usage: songsieve-cli delete [search options] -r RULE [--except-one] [--sort COLUMN[:desc]]\n"
            "                            [--delete-files] [-y | -n] [--allow-missing]\n"
            "       songsieve-cli delete [search options] --keep RULE,RULE... [--sort COLUMN[:desc]]\n"
            "                            [--delete-files] [-y | -n] [--allow-missing]\n\n"
            "Searches, marks the rows by the rule as the auto-mark window does, then deletes the marked\n"
            "tracks from iTunes (and, with --delete-files, moves their files to the Trash). Prints the\n"
            "deleted tracks, an empty line, then the rows that remain once the groups left with a single\n"
            "row are gone (with --format json, one object with the arrays \"deleted\" and \"remaining\").\n"
            "On a terminal it asks before deleting; otherwise --yes is required. With --dry-run it prints\n"
            "the same two tables for the tracks that would be deleted and the rows that would remain,\n"
            "and changes nothing.\n\n");
    } else {
        text = QStringLiteral(
            "usage: songsieve-cli mark [search options] -r RULE [--except-one] [--sort COLUMN[:desc]]\n"
            "       songsieve-cli mark [search options] --keep RULE,RULE... [--sort COLUMN[:desc]]\n\n"
            "Searches, then marks the rows by the rule as the auto-mark window does, and prints the rows\n"
            "as search does; the checkbox column shows the marks.\n\n");
    }
    text += QStringLiteral("search options:\n") + searchOptionsHelp()
        + QStringLiteral("                        (the formats and the JSON keys' types: songsieve-cli search --help)\n");
    // The option table cannot be built without an object for its handlers to write to. Only the
    // names and help texts are read here and no handler is called, so the object stays at its
    // defaults.
    MarkOptions unused;
    text += QStringLiteral("\nmarking:\n") + optionsHelpText(markOptionTable(unused, forDelete)) + helpAndVersionHelpText();
    text += QStringLiteral("\nexit status: 0 done, 1 failed (or, for delete, not everything marked could be\n"
                           "deleted, the deletion was declined or refused for missing files, or the\n"
                           "library file cannot be or was not rewritten), 2 usage error, 3 iTunes does not\n"
                           "answer\n");
    return text;
}

// Runs the event loop until the predicate holds; false when the bound passed first.
bool spinUntil(const std::function<bool()>& done, int boundMs)
{
    // A local event loop keeps timers and queued events running while this function waits, which
    // the controller's one-shot timer depends on. The predicate is tried every 5 ms; the bound is
    // looked at on the same ticks, so the wait can run slightly past it.
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() > boundMs)
            loop.quit();
    });
    poll.start();
    // Tested before the loop starts, so a condition that already holds costs no wait.
    if (!done())
        loop.exec();
    // Asked afresh instead of remembering why the loop ended: a condition that comes true just as
    // the bound passes still counts as success.
    return done();
}

// The sort and the rule, through the controller's own actions.
bool applyMarks(SearchSession& session, const MarkOptions& options, QString* error)
{
    // Works the auto-mark window as a user would: sort, open, set the controls, press OK. False
    // means that the kind is not among the results; error is then filled in and OK has not been
    // pressed, so the rule has marked nothing.
    AppController& c = session.controller();
    const ConsoleOutlets& o = session.outlets();
    // Sorting has to come before marking, because the order of the rows decides which copy is "the
    // first" for --except-one and for the last tie-break of --keep. Descending order is reached by
    // a second click on the same column, as in the table itself.
    if (options.sortColumn) {
        c.tableViewDidClickTableColumn(*options.sortColumn);
        if (options.sortDescending)
            c.tableViewDidClickTableColumn(*options.sortColumn);
    }

    c.markButtonClick(); // prepares the combo boxes and the kind list
    if (options.keep) {
        // The tag and the list must both be set before the OK click, which acts on what the
        // controls hold at that moment. The names were checked and normalised when --keep was
        // parsed.
        o.markRadioGroup->selectTag(kMarkTagPriorities);
        o.markPriorityList->setEnabledItems(*options.keep);
        c.markOkButtonClick();
        c.markCancelButtonClick();
        return true;
    }
    const MarkChoice& choice = options.choice;
    o.markRadioGroup->selectTag(choice.tag);
    // Indexed by the rule's tag: 0 bit rate, 1 time, 2 size, 3 rating, 4 play count, 5 date added,
    // 6 artwork. So "size-smallest", tag 2 and item 1, selects the second item of markSizeCMB. The
    // pointers are borrowed; the session's outlets own the combo boxes.
    ConsoleComboBox* combos[] = {o.markBitrateCMB.get(),  o.markTimeCMB.get(),      o.markSizeCMB.get(),
                                 o.markRatingCMB.get(),   o.markPlayCountCMB.get(), o.markDateAddedCMB.get(),
                                 o.markArtworkCMB.get()};
    // Keeps the index inside the seven entries above; kind (7), folder (8) and dead (9) have no
    // combo box in this array.
    if (choice.tag >= 0 && choice.tag <= 6)
        combos[choice.tag]->selectItem(choice.item);
    if (choice.tag == 7) {
        // The kinds come from the results and are filled in by markButtonClick, so this lookup
        // cannot be done earlier. An exact match wins; failing that, the first one that differs
        // only in case. With kinds MP3 and M4A, "mp3" gives -1 from indexOf and then index 0 from
        // the loop.
        const QStringList& kinds = o.markKindCMB->items;
        qsizetype index = kinds.indexOf(choice.text);
        for (qsizetype i = 0; i < kinds.size() && index < 0; ++i)
            if (kinds[i].compare(choice.text, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0) {
            *error = QStringLiteral("no track of kind '%1' in the results (kinds: %2)")
                         .arg(choice.text, kinds.join(QStringLiteral(", ")));
            return false;
        }
        o.markKindCMB->selectItem(int(index));
    }
    if (choice.tag == 8) {
        o.markFolderTF->setText(choice.text);
        o.markFolderTF->setToolTip(choice.text);
    }
    // Set in both cases, so the box ends up as the command line says whatever it held before.
    o.markExceptOneCK->setChecked(options.exceptOne);
    c.markOkButtonClick();
    c.markCancelButtonClick();
    return true;
}

// Keeps the console's table view in step and notes every row the deletion worker takes out.
class RemovalRecorder : public TableViewOutlet {
public:
    // rows must be the very list the worker removes from, not a copy of it: the row numbers passed
    // to willRemoveRow are looked up there.
    RemovalRecorder(std::shared_ptr<TableViewOutlet> view, std::shared_ptr<TrackList> rows)
        : view_(std::move(view)), rows_(std::move(rows)) {}
    void reloadData() override { view_->reloadData(); }
    std::vector<int> selectedRowIndexes() const override { return view_->selectedRowIndexes(); }
    int selectedRow() const override { return view_->selectedRow(); }
    void setSortIndicator(const QString& c, SortIndicator i) override { view_->setSortIndicator(c, i); }
    void setHighlightedColumn(const QString& c) override { view_->setHighlightedColumn(c); }
    // The last moment at which the row number still leads to its track. The shared pointer taken
    // here keeps the record alive after the list has dropped it. A row outside the list is not
    // recorded but is still passed on to the view.
    void willRemoveRow(int row) override
    {
        if (row >= 0 && row < int(rows_->size()))
            removed.push_back((*rows_)[size_t(row)]);
        view_->willRemoveRow(row);
    }
    void didRemoveRow(int row) override { view_->didRemoveRow(row); }

    // In the order of removal, which need not be the table's order. The command compares its size
    // with the number of marked rows to learn whether anything was left undeleted.
    TrackList removed;

private:
    std::shared_ptr<TableViewOutlet> view_;
    std::shared_ptr<TrackList> rows_;
};

// The deleted rows, then the remaining ones: two tables separated by an empty line, or one JSON object
// with the two arrays.
void writeDeleteResult(const TrackList& deleted, const TrackList& remaining, OutputFormat format, bool withVersion)
{
    // Each array is formatted as a document of its own, so the white space around it is trimmed
    // before it is set into the surrounding object.
    if (format == OutputFormat::Json) {
        QByteArray out = QByteArrayLiteral("{\"deleted\": ") + formatRows(deleted, format, withVersion).trimmed()
            + QByteArrayLiteral(",\n\"remaining\": ") + formatRows(remaining, format, withVersion).trimmed()
            + QByteArrayLiteral("}\n");
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    } else {
        writeRows(deleted, format, stdout, withVersion);
        std::fputs("\n", stdout);
        writeRows(remaining, format, stdout, withVersion);
    }
    // Pushes the tables out before the caller writes its summary to the error stream; otherwise,
    // with both on one terminal, the summary could appear first.
    std::fflush(stdout);
}

// The rows a deletion of `deleted` would leave: the others, without the groups left with a single
// row, shaded again. Copies, so that the results stay as they are.
TrackList rowsLeftAfterDeleting(const TrackList& rows, const TrackList& deleted)
{
    // Compared by the address of the record, not by persistent ID, because several rows can carry
    // the same ID. The deleted list must therefore hold the same records as rows, not copies of
    // them.
    std::set<const TrackRecord*> going;
    for (const TrackRef& r : deleted)
        going.insert(r.get());
    TrackList kept;
    for (const TrackRef& r : rows)
        if (!going.count(r.get()))
            kept.push_back(r);
    TrackList left;
    // Takes one run of equal gid at a time, which relies on the rows of a group standing next to
    // each other. With the gids 1 1 2 3 3, the runs are 0-2, 2-3 and 3-5; the middle one has a
    // single row and is dropped, so four rows are left.
    for (size_t i = 0; i < kept.size();) {
        size_t end = i + 1;
        while (end < kept.size() && kept[end]->gid == kept[i]->gid)
            ++end;
        if (end - i > 1)
            for (; i < end; ++i)
                left.push_back(std::make_shared<TrackRecord>(*kept[i]));
        // After a copied run i is already at end; for a lone row this is what steps over it.
        i = end;
    }
    // Runs after the single rows are gone, since the shading depends on which groups are still
    // there, and it changes the records it is given.
    realignShowIDs(left);
    return left;
}

// The files the marked tracks would take to the Trash: each one there now, once, unless a row that
// stays names it too.
int filesThatWouldGo(const TrackList& marked, const TrackList& remaining)
{
    // Both collections are sets of paths, so two marked rows that name one file count as one file.
    std::set<QString> staying;
    for (const TrackRef& r : remaining)
        staying.insert(r->location);
    std::set<QString> going;
    // A track without a location names no file and is passed over. The disk is asked last, and
    // only about paths that got through the other two tests.
    for (const TrackRef& r : marked)
        if (!r->location.isEmpty() && !staying.count(r->location) && fileExistsAt(r->location))
            going.insert(r->location);
    return int(going.size());
}

// Shows what is about to go, then reads one line from standard input. Only "y" or "yes", in either
// case and with spaces around it ignored, confirms; a bare Enter or the end of input gives an
// empty text and so counts as no.
bool confirmOnTerminal(ConsoleStream& console, const TrackList& marked, bool deleteFiles, bool musicFolder)
{
    // The three values go into a single arg() call, which fills the places in one pass; with
    // chained calls, a title that contains "%2" would itself be filled in.
    for (const TrackRef& r : marked)
        console.message(QStringLiteral("  %1 - %2  (%3)").arg(r->name, r->artist, r->location));
    if (const QString hint = undoHintText(deleteFiles, musicFolder); !hint.isEmpty())
        console.message(hint);
    // A music folder has no iTunes: its tracks leave the folder's list (until the next scan finds
    // their files again, when the files stay).
    const QString question = musicFolder
        ? (deleteFiles ? QStringLiteral("Delete these %1 tracks from the music folder and move their files to the Trash? [y/N] ")
                       : QStringLiteral("Take these %1 tracks off the music folder's list (their files stay, and the "
                                        "next scan lists them again)? [y/N] "))
        : (deleteFiles ? QStringLiteral("Delete these %1 tracks from iTunes and move their files to the Trash? [y/N] ")
                       : QStringLiteral("Delete these %1 tracks from iTunes? [y/N] "));
    // Written straight to the stream, so that the answer is typed on the same line as the
    // question, and flushed, so that the question is visible before the read blocks.
    std::fputs(qPrintable(question.arg(marked.size())), console.stream());
    std::fflush(console.stream());
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The whole run of both commands: take the options, search, mark, and then either print the marks
// or go through the checks before a deletion, the deletion and its report. The checks are ordered
// so that whatever can be refused is refused before the first track is touched.
int runCommand(const QStringList& arguments, bool forDelete)
{
    const QString name = forDelete ? QStringLiteral("delete") : QStringLiteral("mark");
    SearchOptions search;
    MarkOptions options;
    OptionTable table = searchOptionTable(search);
    // The handlers keep pointing at options after the move, so options and search have to stay in
    // place until takeCommandLine has returned.
    for (CommandOption& option : markOptionTable(options, forDelete))
        table.push_back(std::move(option));
    // Looks at the options together, once each has been taken by itself; the first problem found
    // is the one reported. That is why the clash of --rule and --keep stands apart from the test
    // that at least one of them is there.
    const auto check = [&] {
        if (const QString problem = searchOptionsProblem(search); !problem.isEmpty())
            return problem;
        if (options.haveRule && options.keep)
            return QStringLiteral("--rule and --keep cannot be given together");
        // The stand-in for a music folder keeps no play counts, ratings or playlists it could write:
        // every copy would stay.
        if (options.merge && search.musicFolder)
            return QStringLiteral("--merge carries the history over within an iTunes library; a music folder "
                                  "(--folder) cannot take play counts, ratings or playlists");
        if (!options.haveRule && !options.keep)
            return QStringLiteral("--rule is needed, or --keep (%1)").arg(ruleNames());
        return QString();
    };
    if (const auto exit = takeCommandLine(name, arguments, table, [forDelete] { return usage(forDelete); }, check))
        return *exit;
    QString error;
    // Refused before the search, so that neither time nor a deletion is spent on output that could
    // not be written in this format.
    if (forDelete && search.format == OutputFormat::Html) {
        std::fprintf(stderr, "songsieve-cli delete: --format html is a report of a search or of marks; "
                             "use mark --format html to review before deleting\n");
        return 2;
    }
    // Standard input is what counts, because the answer is read from it; redirecting the output
    // does not prevent the question.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    if (forDelete && !options.yes && !options.dryRun && !terminal) {
        std::fprintf(stderr,
                     "songsieve-cli delete: standard input is not a terminal, so nobody can confirm the "
                     "deletion; pass --yes to delete without asking\n");
        return 2;
    }

    // Has to be set before the session is made from these options. A dry run changes nothing, so
    // it counts as a search with no deletion after it.
    search.deletionFollows = forDelete && !options.dryRun;
    SearchSession session(search);
    if (session.run() != SearchOutcome::Found)
        return session.exitCode();
    // A kind that is not in the results shows up only now, but it is still a wrong argument, hence
    // the exit code 2 of a usage error.
    if (!applyMarks(session, options, &error)) {
        session.console().message(QStringLiteral("songsieve-cli %1: %2").arg(name, error));
        return 2;
    }
    // Taken now because the deletion shrinks the rows; each summary below starts with this text
    // and so describes the marks as they were made.
    const QString marksSummary = resultSummaryText(session.rows());
    // As the auto-mark window and the delete confirmation say it: the library may be from another
    // computer, and every rule marks the copies whose files are only there.
    const std::optional<QString> missingWarning = session.controller().mostFilesMissingWarning();
    if (missingWarning)
        session.console().message(*missingWarning);
    if (!forDelete) {
        writeRows(session.rows(), search.format, stdout, search.match.looseNames);
        session.console().note(marksSummary);
        return 0;
    }

    AppController& c = session.controller();
    const ConsoleOutlets& o = session.outlets();
    // Holds references of its own to the marked tracks, in table order, so that they can still be
    // read and counted after the worker has taken them out of the results.
    TrackList marked;
    for (const TrackRef& r : session.rows())
        if (r->checkbox)
            marked.push_back(r);
    // Still prints both tables, the first without rows, so that a program reading the output meets
    // the same shape each time. Having nothing to delete is a success, exit code 0.
    if (marked.empty()) {
        session.console().message(QStringLiteral("No row is marked: nothing to delete."));
        writeDeleteResult({}, session.rows(), search.format, search.match.looseNames);
        session.console().note(marksSummary);
        return 0;
    }
    // Stands before the dry run as well: without --allow-missing, --dry-run is refused with the
    // same message and exit code 1.
    if (missingWarning && !options.allowMissing) {
        session.console().message(QStringLiteral("songsieve-cli delete: nothing deleted: most files of this library are "
                                                 "missing; map its music folder with --map-folder, or add "
                                                 "--allow-missing to delete all the same"));
        return 1;
    }
    // A library file that cannot be rewritten would keep every track deleted from iTunes: nothing is
    // asked or deleted.
    if (c.platform.libraryWriter) {
        // A value here is the reason why the file cannot be rewritten. The dry run comes later, so
        // it too stops at this point and does not list tracks that a real run would refuse to
        // delete.
        if (const auto reason = c.platform.libraryWriter->cannotRewriteReason()) {
            session.console().message(QStringLiteral("songsieve-cli delete: ") + AppController::cannotChangeLibraryText(*reason));
            return 1;
        }
    }
    // Songs that would keep no copy at all are named before anything is asked or deleted.
    const std::vector<TrackRef> noCopyLeft = groupsWithEveryRowMarked(session.rows());
    // A notice and not a stop: with --yes the deletion goes on, and without it the names stand
    // above the question.
    if (!noCopyLeft.empty()) {
        session.console().message(noCopyLeftText(int(noCopyLeft.size())));
        for (const TrackRef& r : noCopyLeft)
            session.console().message(QStringLiteral("  %1 - %2").arg(r->name, r->artist));
    }
    if (options.dryRun) {
        // iTunes deletes no track whose persistent ID names another track too: such a row would stay.
        TrackList toDelete;
        for (const TrackRef& r : marked)
            if (!r->pidShared)
                toDelete.push_back(r);
        const TrackList remaining = rowsLeftAfterDeleting(session.rows(), toDelete);
        writeDeleteResult(toDelete, remaining, search.format, search.match.looseNames);
        // With 5 marked rows of which 1 shares its persistent ID, the summary is given 4 tracks to
        // delete and 1 that would stay. The -1 says that files are not part of this deletion,
        // which differs from 0, where they are but none would go.
        session.console().note(marksSummary + QLatin1Char(' ')
                               + dryRunSummaryText(int(toDelete.size()),
                                                   options.deleteFiles ? filesThatWouldGo(toDelete, remaining) : -1,
                                                   int(marked.size() - toDelete.size())));
        return 0;
    }
    // With --yes the right-hand side is not evaluated, so nothing is listed or read. Declining
    // gives exit code 1, which lets a script tell it from a finished deletion.
    if (!options.yes && !confirmOnTerminal(session.console(), marked, options.deleteFiles, search.musicFolder.has_value())) {
        session.console().message(QStringLiteral("Nothing deleted."));
        return 1;
    }

    // The files that are there before anything is deleted. Without this snapshot, a track whose
    // file was already missing could be counted later as moved to the Trash.
    std::set<QString> filesBefore;
    for (const TrackRef& r : marked)
        if (fileExistsAt(r->location))
            filesBefore.insert(r->location);

    // The recorder takes the place of the controller's view before the deletion starts, so that no
    // removal goes by unrecorded. It shares the controller's own list of rows and passes the calls
    // it overrides on to the view kept here.
    const std::shared_ptr<TableViewOutlet> consoleView = c.tableview;
    auto recorder = std::make_shared<RemovalRecorder>(consoleView, c.tableDataSource);
    c.tableview = recorder;
    c.deleteButtonClick();
    // Both boxes are set after the window is opened and before its OK, so that whatever the
    // opening leaves in them is replaced by what the command line asked for.
    o.delConfFileCK->setChecked(options.deleteFiles);
    o.delConfMergeCK->setChecked(options.merge);
    c.delConfOkButtonClick();
    // The worker starts when the one-shot timer fires.
    if (!spinUntil([&] { return !c.myTimer; }, 10000) || !session.runUntil({msg::deleteFinish, msg::deleteCancel})) {
        // Reached when the timer has not fired within 10 seconds or when the worker's final
        // message does not come. How far the deletion got is then not known, so no tables are
        // printed.
        session.console().message(QStringLiteral("songsieve-cli delete: the deletion stopped without its final message"));
        return 1;
    }
    session.console().endBar();
    // The local pointer still holds the recorder, so its list can be read below.
    c.tableview = consoleView;

    // The controller's alert has said how many marked tracks iTunes kept (or, stopped, how many were
    // not reached).
    int exitCode = 0;
    // One marked track that is still there is enough: 10 marked and 9 removed gives exit code 1,
    // be it that iTunes kept the track or that the run was stopped.
    if (recorder->removed.size() < marked.size())
        exitCode = 1;
    if (options.deleteFiles) {
        QStringList stayed;
        // Goes through the removed tracks only, since the file of a track that stayed was never
        // due to move. A file counts as stuck when it was there before and is there still.
        for (const TrackRef& r : recorder->removed)
            if (filesBefore.count(r->location) && fileExistsAt(r->location))
                stayed << r->location;
        if (!stayed.isEmpty()) {
            session.console().message(QStringLiteral("songsieve-cli delete: these files could not be moved to "
                                                     "the Trash:\n  ")
                                      + stayed.join(QStringLiteral("\n  ")));
            exitCode = 1;
        }
    }

    // The controller's alert has said why the library file was not rewritten; these are the tracks it
    // still holds.
    if (c.libraryNotSaved && !recorder->removed.empty()) {
        // The persistent ID is printed as well, because title and artist are often the same for
        // several copies.
        QStringList names;
        for (const TrackRef& r : recorder->removed)
            names << QStringLiteral("%1 - %2  (%3)").arg(r->name, r->artist, r->pid);
        session.console().message(QStringLiteral("songsieve-cli delete: these tracks are deleted from iTunes but "
                                                 "still in the library file:\n  ")
                                  + names.join(QStringLiteral("\n  ")));
        exitCode = 1;
    }

    // By now the worker has taken its rows out of the session's list, so that list is the table of
    // remaining rows as it stands; nothing has to be worked out as for the dry run.
    writeDeleteResult(recorder->removed, session.rows(), search.format, search.match.looseNames);
    // Counted from the snapshot, so only files that were there before and are gone now are
    // included. As in the dry run, -1 means that moving files was not asked for; the undo hint
    // below speaks of files only when the count is above 0.
    const int filesTrashed = options.deleteFiles ? filesGoneSince(recorder->removed, filesBefore) : -1;
    session.console().note(marksSummary + QLatin1Char(' ')
                           + deletionSummaryText(int(recorder->removed.size()), int(marked.size() - recorder->removed.size()),
                                                 filesTrashed, session.endedWith() == msg::deleteCancel));
    // Tracks the library file still holds have nothing to be put back.
    if (!recorder->removed.empty() && !c.libraryNotSaved)
        if (const QString hint = undoHintText(filesTrashed > 0, search.musicFolder.has_value()); !hint.isEmpty())
            session.console().note(hint);
    // The session's end writes the library file's pending rewrite before the program exits.
    return exitCode;
}

} // namespace

int runMarkCommand(const QStringList& args) { return runCommand(args, false); }
int runDeleteCommand(const QStringList& args) { return runCommand(args, true); }

} // namespace songsieve::cli
