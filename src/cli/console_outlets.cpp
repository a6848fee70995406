// SPDX-License-Identifier: MIT
#include "cli/console_outlets.h"

#include <algorithm>
#include <cmath>

namespace songsieve::cli {

// Puts the controller's outlets on a console, with one ConsoleStream shared by the labels, bars
// and alerts that print. The stream remembers whether a bar stands on the current line, so a
// message clears it first and the bar is drawn again at the next value. The plain base classes
// keep the state, and the overrides here store a change there and then print what it means for the
// console. ConsoleOutlets builds the set, ties the deletion's bar to its window's visibility, and
// connect hands the set to the controller.
ConsoleStream::ConsoleStream(std::FILE* stream, bool isTerminal) : stream_(stream), terminal_(isTerminal) {}

void ConsoleStream::message(const QString& text)
{
    // A bar leaves the cursor on its own line without a newline, so text written without clearing
    // it would run on behind the percentage.
    endBar();
    std::fprintf(stream_, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream_);
}

void ConsoleStream::note(const QString& text)
{
    if (!quiet_)
        message(text);
}

void ConsoleStream::bar(double percent)
{
    if (!terminal_ || quiet_)
        return;
    // NaN or infinity counts as 0: clamp would let a NaN through, and converting one to int is
    // undefined. 150 becomes 100 and -3 becomes 0.
    const double shown = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    // 42.37 gives 423, and the bar is redrawn when this number changes, so a stream of tiny steps
    // does not flood the terminal. After endBar the next value is drawn even if it is the same.
    const int tenths = int(shown * 10);
    if (barShown_ && tenths == lastTenths_)
        return;
    constexpr int width = 40;
    // At 42.37 percent this is 16.9, cut to 16 '#' and followed by 24 '-'. The number is padded to
    // five characters, the length of "100.0", so a new line covers the old one completely.
    const int filled = int(shown / 100 * width);
    QByteArray line = "\r[";
    line += QByteArray(filled, '#');
    line += QByteArray(width - filled, '-');
    line += "] ";
    line += QByteArray::number(shown, 'f', 1).rightJustified(5, ' ');
    line += '%';
    std::fputs(line.constData(), stream_);
    std::fflush(stream_);
    barShown_ = true;
    lastTenths_ = tenths;
}

void ConsoleStream::endBar()
{
    if (!barShown_)
        return;
    // Back to the start of the line, then the terminal's code for erasing it whole; the next text
    // starts in an empty line.
    std::fputs("\r\x1b[2K", stream_);
    std::fflush(stream_);
    barShown_ = false;
    lastTenths_ = -1;
}

void ConsoleLabel::setText(const QString& t)
{
    // Compared before the base class stores the text; afterwards the two would be equal and no
    // phase would be printed.
    const bool changed = t != text();
    PlainLabel::setText(t);
    if (console_ && changed && !t.isEmpty())
        console_->note(t);
}

ConsoleProgress::ConsoleProgress(std::shared_ptr<ConsoleStream> console, std::function<bool()> shownByWindow)
    : console_(std::move(console)), shownByWindow_(std::move(shownByWindow))
{
}

void ConsoleProgress::setValue(double percent)
{
    // The value is stored even while the bar is hidden, so it can be read later; just the drawing
    // depends on shown().
    PlainProgress::setValue(percent);
    if (shown())
        console_->bar(percent);
}

void ConsoleProgress::setHidden(bool h)
{
    // A bar that goes by its window does not change its answer here, so its line is cleared by
    // that window's onClose instead.
    const bool wasShown = shown();
    PlainProgress::setHidden(h);
    if (wasShown && !shown())
        console_->endBar();
}

void ConsoleWindow::orderOut()
{
    // Read before the base class hides the window, so that onClose runs once for a closing and not
    // for a window that was already hidden.
    const bool was = isVisible();
    PlainWindow::orderOut();
    if (was && onClose_)
        onClose_();
}

void ConsoleAlerts::beginWarningSheet(const QString& message, const QStringList& buttons,
                                      std::function<void(int)> didEnd)
{
    (void)buttons;
    sheets << message;
    console_->message(message);
    // The answer arrives before this call returns, so a caller must have its state ready before it
    // opens the sheet.
    if (didEnd)
        didEnd(1000);
}

void ConsoleAlerts::runModal(const QString& message)
{
    modals << message;
    console_->message(message);
}

namespace {

// The order of the two texts matters: the mark command picks them by index, 0 for the first and 1
// for the second.
std::shared_ptr<ConsoleComboBox> rule(const char* first, const char* second)
{
    return std::make_shared<ConsoleComboBox>(QStringList{QString::fromUtf8(first), QString::fromUtf8(second)});
}

} // namespace

ConsoleOutlets::ConsoleOutlets(std::shared_ptr<ConsoleStream> console_) : console(std::move(console_))
{
    mainWindow = std::make_shared<ConsoleWindow>();
    mainWindow->makeKeyAndOrderFront();
    // The deletion's bar is drawn while its sheet is up.
    progressWindow = std::make_shared<ConsoleWindow>(console, [c = console] { c->endBar(); });
    paramWindow = std::make_shared<ConsoleWindow>();
    markWindow = std::make_shared<ConsoleWindow>();
    delConfWindow = std::make_shared<ConsoleWindow>();
    aboutWindow = std::make_shared<ConsoleWindow>();
    tableview = std::make_shared<ConsoleTableView>();
    tableviewContainer = std::make_shared<ConsoleScrollView>();
    statusBottomLabel = std::make_shared<ConsoleLabel>();
    performLabel = std::make_shared<ConsoleLabel>();
    // This label and the next get the console and so print their texts; the labels made without
    // one just remember them.
    progressLabel = std::make_shared<ConsoleLabel>(console);
    progressInfoLabel = std::make_shared<ConsoleLabel>(console);
    markFolderTF = std::make_shared<ConsoleLabel>();
    aboutLabel = std::make_shared<ConsoleLabel>();
    // The delete command names the songs itself, before it asks.
    delConfNoCopyLabel = std::make_shared<ConsoleLabel>();
    // The commands say these themselves, with the options that answer them.
    delConfMissingLabel = std::make_shared<ConsoleLabel>();
    markMissingLabel = std::make_shared<ConsoleLabel>();
    filesBarLabel = std::make_shared<ConsoleLabel>();
    searchButton = std::make_shared<ConsoleButton>();
    autoMarkButton = std::make_shared<ConsoleButton>();
    deleteButton = std::make_shared<ConsoleButton>();
    formprogressCancelButton = std::make_shared<ConsoleButton>();
    paramSearchButton = std::make_shared<ConsoleButton>();
    // Held weakly, so the bar does not keep the window alive; a window that is gone counts as
    // hidden.
    std::weak_ptr<ConsoleWindow> sheet = progressWindow;
    progress = std::make_shared<ConsoleProgress>(console, [sheet] {
        auto window = sheet.lock();
        return window && window->isVisible();
    });
    // Without a window to ask, this bar goes by its own hidden flag.
    formprogress = std::make_shared<ConsoleProgress>(console);
    // The parameters window starts with the same two boxes ticked as the desktop program's.
    paramSameNameCK = std::make_shared<ConsoleCheckBox>(true);
    paramSameArtistCK = std::make_shared<ConsoleCheckBox>(true);
    paramSameAlbumCK = std::make_shared<ConsoleCheckBox>();
    paramSameTimeCK = std::make_shared<ConsoleCheckBox>();
    paramSameSoundCK = std::make_shared<ConsoleCheckBox>();
    paramIgnoreDeadCK = std::make_shared<ConsoleCheckBox>();
    markExceptOneCK = std::make_shared<ConsoleCheckBox>();
    delConfFileCK = std::make_shared<ConsoleCheckBox>();
    delConfMergeCK = std::make_shared<ConsoleCheckBox>();
    paramLocationCB = std::make_shared<ConsoleComboBox>();
    markBitrateCMB = rule("Keep the highest bit rate", "Keep the lowest bit rate");
    markTimeCMB = rule("Keep the longest", "Keep the shortest");
    markSizeCMB = rule("Keep the largest file", "Keep the smallest file");
    markRatingCMB = rule("Keep the highest rating", "Keep the lowest rating");
    markPlayCountCMB = rule("Keep the most played", "Keep the least played");
    markDateAddedCMB = rule("Keep the earliest added", "Keep the latest added");
    markArtworkCMB = rule("Mark tracks without artwork", "Mark tracks with artwork");
    for (const auto& box : {markBitrateCMB, markTimeCMB, markSizeCMB, markRatingCMB, markPlayCountCMB,
                            markDateAddedCMB, markArtworkCMB})
        box->selectItem(0);
    markKindCMB = std::make_shared<ConsoleComboBox>();
    markRadioGroup = std::make_shared<ConsoleRadioGroup>();
    alerts = std::make_shared<ConsoleAlerts>(console);
    openPanel = std::make_shared<ConsoleOpenPanel>();
}

void ConsoleOutlets::connect(AppController& controller) const
{
    connectOutlets(controller, *this);
}

} // namespace songsieve::cli
