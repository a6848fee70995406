// SPDX-License-Identifier: MIT
#include "platform/settings.h"

#include "deletion/deletion_journal.h"
#include "deletion/library_backups.h"

#include "platform/preferences.h"
#include "platform/system_services.h"
#include "platform/trash.h"

#include <QStandardPaths>

#include <libxml/parser.h>

namespace songsieve {

namespace {

// Keys and their defaults.
const QString kLibraryFile = QStringLiteral("library/file");
// Groups before the slash become INI sections: this one lands in the section "library" under the
// name "folder". A renamed key makes a value saved under the old name unreachable, and the getter
// then answers with its default.
const QString kMusicFolder = QStringLiteral("library/folder");
const QString kWebsite = QStringLiteral("web/website");
const QString kMaker = QStringLiteral("web/maker");
const QString kVersion = QStringLiteral("host/version");
const QString kBootVolume = QStringLiteral("host/bootVolumeName");
const QString kRewriteDelay = QStringLiteral("host/rewriteDelayMs");
const QString kBackupsKept = QStringLiteral("deletion/backupsKept");
// Stands in both for an absent count and for a stored one that backupsKept() refuses.
constexpr int kDefaultBackupsKept = 5;
const QString kFault = QStringLiteral("host/fault");
const QString kFailingScript = QStringLiteral("host/failingScript");
const QString kSlowDelay = QStringLiteral("host/slowDelayMs");
const QString kHostLibrary = QStringLiteral("host/libraryFile");
const QString kTrash = QStringLiteral("host/trashFolder");
const QString kMainGeometry = QStringLiteral("windows/mainGeometry");
const QString kTableColumns = QStringLiteral("windows/tableColumns");
// A prefix and not a whole key: dialogPosition() and setDialogPosition() append the dialog's name,
// so a dialog called "about" is kept under "windows/dialogPositions/about". The closing slash is
// needed for that.
const QString kDialogPositions = QStringLiteral("windows/dialogPositions/");
const QString kMarkPriorities = QStringLiteral("marking/priorities");
const QString kFolderMappings = QStringLiteral("folderMappings");

const HostOptions kHostDefaults;

} // namespace

// The generic configuration location carries no application name, so programs with different
// application names still arrive at the same file.
QString Settings::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/songsieve/songsieve.conf");
}

// Path and format are given explicitly, so QSettings derives neither from the organization or
// application name.
Settings::Settings(const QString& filePath) : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

QString Settings::filePath() const { return settings_->fileName(); }

QString Settings::libraryFile() const { return settings_->value(kLibraryFile, QString()).toString(); }
void Settings::setLibraryFile(const QString& path) { settings_->setValue(kLibraryFile, path); }

QString Settings::musicFolder() const { return settings_->value(kMusicFolder, QString()).toString(); }
void Settings::setMusicFolder(const QString& path) { settings_->setValue(kMusicFolder, path); }

QString Settings::websiteAddress() const
{
    return settings_->value(kWebsite, QString()).toString();
}
void Settings::setWebsiteAddress(const QString& address) { settings_->setValue(kWebsite, address); }

QString Settings::makerAddress() const
{
    return settings_->value(kMaker, QString()).toString();
}
void Settings::setMakerAddress(const QString& address) { settings_->setValue(kMaker, address); }

QString Settings::itunesVersion() const { return settings_->value(kVersion, kHostDefaults.version).toString(); }
void Settings::setItunesVersion(const QString& version) { settings_->setValue(kVersion, version); }

// An empty name counts as not set. The second check is needed because QSettings uses its default
// for an absent key alone: after setBootVolumeName("") the key exists and value() returns the
// empty text.
QString Settings::bootVolumeName() const
{
    const QString name = settings_->value(kBootVolume, kHostDefaults.bootVolumeName).toString();
    return name.isEmpty() ? kHostDefaults.bootVolumeName : name;
}
void Settings::setBootVolumeName(const QString& name) { settings_->setValue(kBootVolume, name); }

// The file can be edited by hand, so the number may be any text. "500" gives 500, while "soon"
// fails the conversion and gives the default instead of the 0 that toInt() returns on failure.
int Settings::rewriteDelayMs() const
{
    bool ok = false;
    const int ms = settings_->value(kRewriteDelay, kHostDefaults.rewriteDelayMs).toInt(&ok);
    return ok ? ms : kHostDefaults.rewriteDelayMs;
}
void Settings::setRewriteDelayMs(int ms) { settings_->setValue(kRewriteDelay, ms); }

// Stored as a name, not as the enum's number, so reordering HostFault does not change the meaning
// of a saved file. A name that hostFaultFromName() does not know reads as no fault.
HostFault Settings::hostFault() const
{
    return hostFaultFromName(settings_->value(kFault, hostFaultName(HostFault::None)).toString()).value_or(HostFault::None);
}
void Settings::setHostFault(HostFault fault) { settings_->setValue(kFault, hostFaultName(fault)); }

// Like hostFault(), kept by name; an unknown name falls back to the default kind.
ScriptKind Settings::failingScript() const
{
    return scriptKindFromName(settings_->value(kFailingScript, scriptKindName(kHostDefaults.failingScript)).toString())
        .value_or(kHostDefaults.failingScript);
}
void Settings::setFailingScript(ScriptKind kind) { settings_->setValue(kFailingScript, scriptKindName(kind)); }

std::optional<double> Settings::soundMaxBitErrorRate() const
{
    bool ok = false;
    const double rate = settings_->value(QStringLiteral("sound/maxBitErrorRate")).toDouble(&ok);
    // The range test is written as a negation so that a stored "nan" is refused too, since
    // comparisons with NaN are false. Both ends are excluded: 0.15 passes, 0 and 0.5 give none.
    if (!ok || !(rate > 0 && rate < 0.5))
        return std::nullopt;
    return rate;
}
// No rate removes the key rather than storing an empty value. The getter then finds nothing to
// convert and returns none, so the two agree.
void Settings::setSoundMaxBitErrorRate(std::optional<double> rate)
{
    if (rate)
        settings_->setValue(QStringLiteral("sound/maxBitErrorRate"), *rate);
    else
        settings_->remove(QStringLiteral("sound/maxBitErrorRate"));
}

// Text that is no integer gives the default, as in rewriteDelayMs().
int Settings::slowDelayMs() const
{
    bool ok = false;
    const int ms = settings_->value(kSlowDelay, kHostDefaults.slowDelayMs).toInt(&ok);
    return ok ? ms : kHostDefaults.slowDelayMs;
}
void Settings::setSlowDelayMs(int ms) { settings_->setValue(kSlowDelay, ms); }

QString Settings::hostLibraryFileSetting() const { return settings_->value(kHostLibrary, QString()).toString(); }
void Settings::setHostLibraryFile(const QString& path) { settings_->setValue(kHostLibrary, path); }
QString Settings::hostLibraryFile() const
{
    const QString own = hostLibraryFileSetting();
    return own.isEmpty() ? libraryFile() : own;
}

QString Settings::trashFolderSetting() const { return settings_->value(kTrash, QString()).toString(); }
void Settings::setTrashFolder(const QString& path) { settings_->setValue(kTrash, path); }
// The same split as for the library file: trashFolderSetting() is what is stored, this is what
// takes effect.
QString Settings::trashFolder() const
{
    const QString own = trashFolderSetting();
    return own.isEmpty() ? homeTrashFolderFromEnvironment() : own;
}

// A snapshot: settings changed afterwards do not reach options already returned. It takes the
// effective library file and Trash folder, not the raw settings. makeRealPlatform() adds the
// shared objects and this run's choices on top.
HostOptions Settings::hostOptions() const
{
    HostOptions options;
    options.libraryFile = hostLibraryFile();
    options.version = itunesVersion();
    options.bootVolumeName = bootVolumeName();
    options.rewriteDelayMs = rewriteDelayMs();
    options.fault = hostFault();
    options.failingScript = failingScript();
    options.slowDelayMs = slowDelayMs();
    options.trashFolder = trashFolder();
    return options;
}

int Settings::backupsKept() const
{
    bool ok = false;
    const int count = settings_->value(kBackupsKept, kDefaultBackupsKept).toInt(&ok);
    // Zero, negative numbers and text that is no integer give 5, so the result is at least 1. The
    // setter stores what it is given; the limit is applied here, which also covers a file edited
    // by hand.
    return ok && count >= 1 ? count : kDefaultBackupsKept;
}

void Settings::setBackupsKept(int count) { settings_->setValue(kBackupsKept, count); }

void Settings::sync() { settings_->sync(); }

// The rules of all library files lie in one array, each entry naming its library, so reading means
// filtering. Rules come back in stored order.
std::vector<FolderRule> Settings::folderRules(const QString& libraryFile) const
{
    std::vector<FolderRule> rules;
    const int n = settings_->beginReadArray(kFolderMappings);
    for (int i = 0; i < n; ++i) {
        settings_->setArrayIndex(i);
        // An exact comparison of the text: the same file spelled by another path has no rules
        // here.
        if (settings_->value(QStringLiteral("library")).toString() != libraryFile)
            continue;
        FolderRule rule{settings_->value(QStringLiteral("from")).toString(), settings_->value(QStringLiteral("to")).toString()};
        // An entry with either side missing maps nothing and is passed over.
        if (!rule.from.isEmpty() && !rule.to.isEmpty())
            rules.push_back(std::move(rule));
    }
    // Must be reached before another key is read: until then QSettings resolves keys inside the
    // array.
    settings_->endArray();
    return rules;
}

// Rewrites the whole array, because entries of several libraries are mixed in it. With entries for
// A, B, A and one new rule for A, the result is B, A: the others keep their relative order and the
// new rules go to the end.
void Settings::setFolderRules(const QString& libraryFile, const std::vector<FolderRule>& rules)
{
    struct Entry {
        QString library, from, to;
    };
    std::vector<Entry> entries;
    const int n = settings_->beginReadArray(kFolderMappings);
    for (int i = 0; i < n; ++i) {
        settings_->setArrayIndex(i);
        Entry e{settings_->value(QStringLiteral("library")).toString(), settings_->value(QStringLiteral("from")).toString(),
                settings_->value(QStringLiteral("to")).toString()};
        // The given library's old entries are dropped here, which is why an empty `rules` clears
        // its mapping.
        if (e.library != libraryFile)
            entries.push_back(std::move(e));
    }
    settings_->endArray();
    for (const FolderRule& rule : rules)
        entries.push_back({libraryFile, rule.from, rule.to});
    // Removes the old entries first. Writing one entry over an array of three would otherwise
    // leave the values of the second and third in the file.
    settings_->remove(kFolderMappings);
    settings_->beginWriteArray(kFolderMappings, int(entries.size()));
    for (int i = 0; i < int(entries.size()); ++i) {
        settings_->setArrayIndex(i);
        settings_->setValue(QStringLiteral("library"), entries[size_t(i)].library);
        settings_->setValue(QStringLiteral("from"), entries[size_t(i)].from);
        settings_->setValue(QStringLiteral("to"), entries[size_t(i)].to);
    }
    settings_->endArray();
}

QByteArray Settings::mainWindowGeometry() const { return settings_->value(kMainGeometry).toByteArray(); }
void Settings::setMainWindowGeometry(const QByteArray& geometry) { settings_->setValue(kMainGeometry, geometry); }
QByteArray Settings::tableColumnsState() const { return settings_->value(kTableColumns).toByteArray(); }
void Settings::setTableColumnsState(const QByteArray& state) { settings_->setValue(kTableColumns, state); }

QStringList Settings::markPriorities() const { return settings_->value(kMarkPriorities).toStringList(); }
void Settings::setMarkPriorities(const QStringList& priorities) { settings_->setValue(kMarkPriorities, priorities); }

std::optional<QPoint> Settings::dialogPosition(const QString& dialog) const
{
    const QVariant value = settings_->value(kDialogPositions + dialog);
    // An absent key gives an invalid value, which must not become a point: toPoint() would turn it
    // into (0,0), a place a dialog can really have been left at.
    if (!value.canConvert<QPoint>() || !value.isValid())
        return std::nullopt;
    return value.toPoint();
}
void Settings::setDialogPosition(const QString& dialog, const QPoint& position)
{
    settings_->setValue(kDialogPositions + dialog, position);
}

// Builds the services in order of dependence: log, workspace and folder mapping first, then the
// host that takes them, then the Platform that hands the same objects to the program.
RealPlatform makeRealPlatform(const Settings& settings, std::shared_ptr<Log> log, const QString& libraryFile,
                              bool loadInBackground, bool keepFileBytes)
{
    // libxml2 is set up here, on the main thread, before the stand-in reads the library on threads of
    // its own.
    xmlInitParser();
    if (!log)
        log = std::make_shared<StderrLog>();
    auto workspace = std::make_shared<DesktopWorkspace>();
    HostOptions options = settings.hostOptions();
    if (!libraryFile.isEmpty())
        options.libraryFile = libraryFile;
    options.workspace = workspace;
    options.log = log;
    options.keepScriptTexts = false;
    // The library's folders as mapped for this library file, shared by the stand-in and the program.
    const QString library = libraryFile.isEmpty() ? settings.libraryFile() : libraryFile;
    auto files = std::make_shared<LibraryFiles>();
    // The music folder is read from the library file itself; when there is no library or the
    // reading fails, it is passed as empty and the start goes on.
    files->setLibrary(library, library.isEmpty() ? QString() : readMusicFolder(library).value_or(QString()));
    // Looked up under the same text that setFolderRules() was given, so `library` must not be
    // normalized in between.
    files->setRules(settings.folderRules(library));
    options.libraryFiles = files;
    options.loadInBackground = loadInBackground;
    options.keepFileBytes = keepFileBytes;
    // The options are complete by now and are moved away; do not read them below. The workspace,
    // log and folder mapping stay usable because the local shared pointers still hold them.
    auto host = std::make_shared<ItunesHost>(std::move(options));

    RealPlatform real;
    real.host = host;
    // One host object fills three roles, so scripts, library writes and readiness work on the same
    // state.
    real.platform.scripts = host;
    real.platform.libraryWriter = host;
    real.platform.libraryReadiness = host;
    real.platform.preferences =
        std::make_shared<SystemPreferences>(libraryFile.isEmpty() ? settings.libraryFile() : libraryFile);
    real.platform.files = std::make_shared<SystemFileSystem>();
    real.platform.workspace = workspace;
    real.platform.clock = std::make_shared<SystemClock>();
    real.platform.log = log;
    real.platform.bootVolumeName = settings.bootVolumeName();
    real.platform.stateFolder = DeletionJournal::folderFromEnvironment();
    // Needs the state folder set just above. The number of backups is fixed here for the life of
    // this platform.
    real.platform.libraryBackups = std::make_shared<LibraryBackups>(real.platform.stateFolder, settings.backupsKept());
    real.platform.libraryFiles = files;
    // folderHost stays null: this function sets up a library file, not a music folder.
    return real;
}

} // namespace songsieve
