/*
 * Implements the in-memory backend by logging each call in public fields a test reads and
 * answering from queues a test fills, with a default answer once a queue is empty. Window place,
 * full screen and scroll maxima feed ClientSize, and each change compares the client area before
 * and after so the shell hears MainWindowSize only on a real change. Timers are kept by id with an
 * interval and a due time on the virtual Clock; RunLoop keeps firing the earliest until the window
 * closes or none remain. Dialogs, paint surfaces and print jobs are local classes that write into
 * a RecordedDialog, the Frame and PaintCalls, or an entry of Prints.
 */
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/bitmap_stretch.h"
#include "platform/window_events.h"
#include "resources/dialog_templates.h"

namespace {

// The button a box answers when nobody is there: the first of its set, or the second
// when the style names it the default.
int DefaultAnswer(unsigned style)
{
    // Only the low four style bits pick the button set: MB_YESNO | MB_DEFBUTTON2 answers IDNO, and
    // any other set, a plain OK box included, answers IDOK.
    const bool second = (style & MB_DEFBUTTON2) != 0;
    switch (style & 0xF) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    default: return IDOK;
    }
}

} // namespace

HeadlessPlatform* Headless()
{
    // Gives nullptr when another backend is in use, so callers must test the result before use.
    return dynamic_cast<HeadlessPlatform*>(&ThePlatform());
}

int HeadlessPlatform::MessageBox(WindowHandle, const std::string& text, const std::string& caption,
                                 unsigned style)
{
    // Every box is logged, scripted or not, before it is answered.
    Messages.push_back({text, caption, style});
    // A scripted answer is returned as given, without checking it against the style's buttons, and
    // the box is not echoed.
    if (!BoxAnswers.empty()) {
        const int answer = BoxAnswers.front();
        BoxAnswers.pop_front();
        return answer;
    }
    if (EchoBoxes)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(style);
}

void HeadlessPlatform::Beep(unsigned type)
{
    Beeps.push_back(type);
}

void HeadlessPlatform::SetWindowTitle(WindowHandle, const std::string& title)
{
    Title = title;
    Titles.push_back(title);
}

bool HeadlessPlatform::SetTimer(WindowHandle, int id, std::uint32_t milliseconds)
{
    // A refused id leaves any timer already running under that id as it was.
    if (RefusedTimers.count(id))
        return false;
    // Setting a running id replaces it, so its next firing is one interval after the current
    // Clock, not after its earlier due time.
    Timers[id] = Timer{milliseconds, Clock + milliseconds};
    return true;
}

void HeadlessPlatform::KillTimer(WindowHandle, int id)
{
    Timers.erase(id);
}

std::uint32_t HeadlessPlatform::TimerInterval(int id) const
{
    auto it = Timers.find(id);
    // An id with no running timer reads as 0.
    return it == Timers.end() ? 0 : it->second.Interval;
}

CursorShape HeadlessPlatform::SetCursor(CursorShape shape)
{
    const CursorShape old = Cursor;
    Cursor = shape;
    return old;
}

void HeadlessPlatform::WriteStandardOutput(const std::string& text)
{
    // StandardOutput keeps every line even when echoing is off.
    StandardOutput += text;
    if (EchoStandardOutput) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

namespace {
bool AnswerFileDialog(std::deque<FileDialogRequest>& answers, std::vector<FileDialogRequest>& shown,
                      FileDialogRequest& request)
{
    // The request is logged as the program passed it in, before any answer is copied into it.
    shown.push_back(request);
    if (answers.empty())
        return false;
    FileDialogRequest answer = answers.front();
    answers.pop_front();
    // An empty path counts as a cancel: it still uses up its queue entry and leaves request
    // unchanged.
    if (answer.FileName.empty())
        return false;
    // Only the name and filter are copied back; the request's other fields stay as the program set
    // them.
    request.FileName = answer.FileName;
    request.SelectedFilter = answer.SelectedFilter;
    return true;
}
} // namespace

bool HeadlessPlatform::OpenFileDialog(WindowHandle, FileDialogRequest& request)
{
    // Open and save draw from the same queue and log, so a test's answers serve whichever file
    // dialog comes next.
    return AnswerFileDialog(FileDialogAnswers, FileDialogsShown, request);
}

bool HeadlessPlatform::SaveFileDialog(WindowHandle, FileDialogRequest& request)
{
    return AnswerFileDialog(FileDialogAnswers, FileDialogsShown, request);
}

namespace {

// The controls of a dialog held in memory.
class HeadlessDialog : public DialogControls {
public:
    // record_ refers to the caller's RecordedDialog, so the dialog must not outlive it; DialogBox
    // keeps both on its stack.
    HeadlessDialog(RecordedDialog& record, const DialogTemplate* dialogTemplate)
        : record_(record), template_(dialogTemplate)
    {
    }
    std::string Text(int id) const override
    {
        Check(id);
        auto it = record_.Texts.find(id);
        // Controls never set read as empty text, unchecked or position 0.
        return it == record_.Texts.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override
    {
        Check(id);
        record_.Texts[id] = text;
    }
    bool Checked(int id) const override
    {
        Check(id);
        auto it = record_.Checks.find(id);
        return it != record_.Checks.end() && it->second;
    }
    void SetChecked(int id, bool checked) override
    {
        Check(id);
        record_.Checks[id] = checked;
    }
    int Position(int id) const override
    {
        Check(id);
        auto it = record_.Positions.find(id);
        return it == record_.Positions.end() ? 0 : it->second;
    }
    // The range is not stored, so a later SetPosition may hold values outside it.
    void SetRange(int id, int, int) override { Check(id); }
    void SetPosition(int id, int position) override
    {
        Check(id);
        record_.Positions[id] = position;
    }
    void Enable(int id, bool enabled) override
    {
        Check(id);
        if (enabled)
            record_.Disabled.erase(id);
        else
            record_.Disabled.insert(id);
    }
    void SetFocus(int id) override { Check(id); }
    void End(int result) override
    {
        // Only the first End counts; later calls leave Result as it was.
        if (!ended_) {
            ended_ = true;
            record_.Result = result;
        }
    }
    void SetPicture(int id, const BitmapView& bitmap, PicturePlace place) override
    {
        Check(id);
        // A later picture in the same control replaces the earlier one, while BitmapsShown counts
        // every call.
        RecordedBitmap& shown = record_.Bitmaps[id];
        shown.TopLeft = place == PicturePlace::TopLeft;
        shown.Width = bitmap.Width;
        shown.Height = bitmap.Height;
        shown.Pixels.clear();
        // With null Bits the pixel list stays empty but the size is still recorded. Rows are
        // copied in the bitmap's own order, 3 x Width bytes each, leaving out any padding the
        // Stride adds.
        for (int row = 0; row < bitmap.Height && bitmap.Bits; ++row) {
            const std::uint8_t* line = bitmap.Bits + row * bitmap.Stride;
            shown.Pixels.insert(shown.Pixels.end(), line, line + 3 * bitmap.Width);
        }
        ++record_.BitmapsShown;
    }
    bool Ended() const { return ended_; }

private:
    // Notes a control its template does not have (a dialog without a template is not checked).
    void Check(int id) const
    {
        // With no template every id is accepted.
        if (!template_)
            return;
        for (const DialogControl& control : template_->Controls)
            if (control.Id == id)
                return;
        // record_ is a reference, so this const method can still add to it.
        record_.UnknownControls.insert(id);
    }

    RecordedDialog& record_;
    const DialogTemplate* template_;
    bool ended_ = false;
};

} // namespace

int HeadlessPlatform::DialogBox(WindowHandle, const std::string& resourceName, const DialogProcedure& procedure)
{
    RecordedDialog record;
    record.ResourceName = resourceName;
    std::vector<DialogStep> script;
    // Each dialog takes one script from the queue; with the queue empty the script is empty and
    // the dialog is cancelled right after Init.
    if (!DialogScripts.empty()) {
        script = std::move(DialogScripts.front());
        DialogScripts.pop_front();
    }
    HeadlessDialog dialog(record, FindDialogTemplate(resourceName));
    // Init runs before any step, so scripted steps overwrite what the procedure set up, as a user
    // typing would.
    procedure(dialog, DialogEvent::Init, 0);
    for (const DialogStep& step : script) {
        // Steps left once the dialog ends are dropped, not kept for the next dialog.
        if (dialog.Ended())
            break;
        switch (step.Kind) {
        case DialogStep::SetText: dialog.SetText(step.Id, step.Text); break;
        case DialogStep::SetChecked: dialog.SetChecked(step.Id, step.Value != 0); break;
        case DialogStep::SetPosition: dialog.SetPosition(step.Id, step.Value); break;
        // Only Press reaches the procedure; the other steps change the record without any event.
        case DialogStep::Press: procedure(dialog, DialogEvent::Command, step.Id); break;
        }
    }
    // A dialog still open gets a Cancel press first so its procedure can react; if it still has
    // not ended, End forces IDCANCEL.
    if (!dialog.Ended())
        procedure(dialog, DialogEvent::Command, IDCANCEL);
    if (!dialog.Ended())
        dialog.End(IDCANCEL);
    // The record is copied only after the dialog has ended, so it holds the final control state.
    DialogsShown.push_back(record);
    return record.Result;
}

int HeadlessPlatform::RunProgram(const std::vector<std::string>& arguments)
{
    ProgramsRun.push_back(arguments);
    // A ProgramRunner, when set, answers every call and leaves ProgramResults untouched.
    if (ProgramRunner)
        return ProgramRunner(arguments);
    if (ProgramResults.empty())
        return 0;
    const int result = ProgramResults.front();
    ProgramResults.pop_front();
    return result;
}

bool HeadlessPlatform::OpenWithDesktop(const std::string& path)
{
    OpenedFiles.push_back(path);
    return OpenerWorks;
}

void HeadlessPlatform::CloseWindow(WindowHandle window)
{
    // A second close does nothing, so MainWindowDestroy runs once.
    if (Closed)
        return;
    Closed = true;
    MainWindowDestroy(window);
    // Clearing after the destroy handler also drops any timer that handler set.
    Timers.clear();
}

void HeadlessPlatform::FireTimer(int id)
{
    auto it = Timers.find(id);
    // An id with no running timer still reaches the handler; a running one is rescheduled one
    // interval from now, as RunLoop does.
    if (it != Timers.end())
        it->second.Due = Clock + it->second.Interval;
    MainWindowTimer(MainWindow, id);
}

int HeadlessPlatform::RunLoop()
{
    // Fire the timer that comes due first, advance the virtual clock to it, repeat.
    // With no timer left nothing can happen any more: the run is over.
    while (!Closed && !Timers.empty()) {
        // A linear scan: only a strictly earlier due time replaces the choice, so on a tie the
        // lowest id wins, the map being ordered by id. Example: timer 1 due at 1000 and timer 2 at
        // 500: Clock becomes 500 and timer 2 fires.
        auto next = Timers.begin();
        for (auto it = Timers.begin(); it != Timers.end(); ++it)
            if (it->second.Due < next->second.Due)
                next = it;
        const int id = next->first;
        Clock = next->second.Due;
        // The next due time is set before the handler runs, so a handler that kills or resets this
        // timer keeps its change.
        next->second.Due = Clock + next->second.Interval;
        MainWindowTimer(MainWindow, id);
    }
    // Running out of timers closes the window, so the destroy handler runs whichever way the loop
    // ended.
    if (!Closed)
        CloseWindow(MainWindow);
    return ExitCode;
}

ClientArea HeadlessPlatform::ClientSize(WindowHandle) const
{
    ClientArea area;
    if (FullScreen) {
        // Full screen has no frame, caption or menu to subtract.
        area = {Screen.ScreenWidth, Screen.ScreenHeight};
    } else {
        // Example: a 500 x 300 place with frame width and height 4, caption 20 and menu 18 gives
        // 492 x 254 before scroll bars.
        area.Width = Place.Width - 2 * Screen.FrameWidth;
        area.Height = Place.Height - 2 * Screen.FrameHeight - Screen.CaptionHeight - Screen.MenuHeight;
    }
    // A bar shows whenever its maximum is above 0; the vertical bar takes width, the horizontal
    // one height.
    if (VerticalMaximum > 0)
        area.Width -= Screen.ScrollBarWidth;
    if (HorizontalMaximum > 0)
        area.Height -= Screen.ScrollBarHeight;
    // Large bars or metrics on a small window yield 0, never a negative size.
    area.Width = std::max(area.Width, 0);
    area.Height = std::max(area.Height, 0);
    return area;
}

void HeadlessPlatform::ReportClientSize(ClientArea before)
{
    const ClientArea after = ClientSize(MainWindow);
    // Only a real change reaches MainWindowSize, so repeated identical calls stay silent.
    if (!(after == before))
        MainWindowSize(MainWindow, after.Width, after.Height);
}

void HeadlessPlatform::PlaceWindow(const PixelRect& place)
{
    // The client size is taken before Place changes, for ReportClientSize to compare against.
    const ClientArea before = ClientSize(MainWindow);
    const PixelRect old = Place;
    Place = place;
    // A framed window is never narrower than the desktop allows.
    Place.Width = std::max(Place.Width, Screen.MinWindowWidth);
    // No minimum height applies; the height only cannot go negative.
    Place.Height = std::max(Place.Height, 0);
    // The shell hears the new size before the move.
    ReportClientSize(before);
    if (!(Place == old))
        MainWindowMove(MainWindow, Place);
}

void HeadlessPlatform::MoveWindow(WindowHandle, const PixelRect& place)
{
    // Places logs the place after the same clamping PlaceWindow applies, so it lists where the
    // window ended up; UserMovesWindow skips this log.
    PixelRect kept = place;
    kept.Width = std::max(kept.Width, Screen.MinWindowWidth);
    kept.Height = std::max(kept.Height, 0);
    Places.push_back(kept);
    PlaceWindow(place);
}

void HeadlessPlatform::UserMovesWindow(const PixelRect& place)
{
    PlaceWindow(place);
}

void HeadlessPlatform::SetFullScreen(WindowHandle window, bool fullScreen)
{
    const ClientArea before = ClientSize(window);
    FullScreen = fullScreen;
    ReportClientSize(before);
}

void HeadlessPlatform::SetScrollRange(WindowHandle window, ScrollBar bar, int maximum)
{
    const ClientArea before = ClientSize(window);
    // A negative maximum is stored as 0, hiding the bar, and the position is pulled down to the
    // new maximum: position 80 with maximum 50 becomes 50.
    maximum = std::max(maximum, 0);
    int& stored = bar == ScrollBar::Horizontal ? HorizontalMaximum : VerticalMaximum;
    int& position = bar == ScrollBar::Horizontal ? HorizontalPosition : VerticalPosition;
    stored = maximum;
    position = std::min(position, maximum);
    ReportClientSize(before);
}

void HeadlessPlatform::SetScrollPosition(WindowHandle, ScrollBar bar, int position)
{
    // Clamped to 0..maximum for that bar, so with no bar the position is always 0.
    const int maximum = ScrollMaximum(bar);
    int& stored = bar == ScrollBar::Horizontal ? HorizontalPosition : VerticalPosition;
    stored = std::clamp(position, 0, maximum);
}

void HeadlessPlatform::SetOverlay(WindowHandle, const std::vector<PixelRect>& inverted)
{
    // Overlay holds only the latest areas, inverted at the next Paint; Overlays keeps every call.
    Overlay = inverted;
    Overlays.push_back(inverted);
    ++Invalidations;
}

void HeadlessPlatform::ScrollWindow(WindowHandle, int dx, int dy)
{
    // Scrolling is only logged; the frame is not shifted.
    Scrolls.emplace_back(dx, dy);
    ++Invalidations;
}

void HeadlessPlatform::SetMenu(WindowHandle, const MenuBar& menu)
{
    // A new menu forgets every greyed and checked item of the old one.
    Menu = menu;
    GreyedItems.clear();
    CheckedItems.clear();
}

// Items start enabled and unchecked: an id is greyed or checked only once it is in the set.
void HeadlessPlatform::EnableMenuItem(WindowHandle, int command, bool enabled)
{
    if (enabled)
        GreyedItems.erase(command);
    else
        GreyedItems.insert(command);
}

void HeadlessPlatform::CheckMenuItem(WindowHandle, int command, bool checked)
{
    if (checked)
        CheckedItems.insert(command);
    else
        CheckedItems.erase(command);
}

namespace {

// Paints into the headless frame and records every call.
class HeadlessSurface : public PaintSurface {
public:
    // frame_ and calls_ refer to the platform's Frame and PaintCalls; size_ is a copy, so every
    // draw is clipped to the size taken when Paint began.
    HeadlessSurface(std::vector<std::uint32_t>& frame, ClientArea size, std::vector<PaintCall>& calls)
        : frame_(frame), size_(size), calls_(calls)
    {
    }
    ClientArea Size() const override { return size_; }
    void FillBlack(const PixelRect& area) override
    {
        // Each call is logged before it draws; a fill logs an empty source and no bits.
        calls_.push_back({PaintCall::Fill, {}, area, nullptr});
        FillFrameBlack(area, View());
    }
    void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) override
    {
        // Only the bits pointer is logged, not the pixels, so a test can tell which bitmap was
        // drawn.
        calls_.push_back({PaintCall::Draw, source, destination, bitmap.Bits});
        StretchBitmap(bitmap, source, destination, View());
    }

private:
    // The frame is packed, so the stride equals the width in pixels.
    FrameView View() const { return {frame_.data(), size_.Width, size_.Height, size_.Width}; }
    std::vector<std::uint32_t>& frame_;
    ClientArea size_;
    std::vector<PaintCall>& calls_;
};

} // namespace

void HeadlessPlatform::Paint()
{
    // The frame is rebuilt at the current client size on every paint, each pixel opaque black, so
    // nothing from an earlier paint survives.
    FrameSize = ClientSize(MainWindow);
    Frame.assign(static_cast<std::size_t>(FrameSize.Width) * static_cast<std::size_t>(FrameSize.Height),
                 0xFF000000u);
    PaintCalls.clear();
    HeadlessSurface surface(Frame, FrameSize, PaintCalls);
    MainWindowPaint(MainWindow, surface);
    // The overlay is inverted after the shell's drawing and is not logged in PaintCalls.
    const FrameView view{Frame.data(), FrameSize.Width, FrameSize.Height, FrameSize.Width};
    for (const PixelRect& area : Overlay)
        InvertFrameArea(area, view);
}

std::uint32_t HeadlessPlatform::FramePixel(int x, int y) const
{
    // Points outside the last frame read as 0, the same as black; the alpha byte is masked off.
    if (x < 0 || y < 0 || x >= FrameSize.Width || y >= FrameSize.Height)
        return 0;
    return Frame[static_cast<std::size_t>(y) * static_cast<std::size_t>(FrameSize.Width) +
                 static_cast<std::size_t>(x)] & 0xFFFFFFu;
}

bool HeadlessPlatform::ReadClipboardPicture(DesktopPicture& picture)
{
    if (!ClipboardImage)
        return false;
    picture = *ClipboardImage;
    return true;
}

bool HeadlessPlatform::WriteClipboardPicture(const BitmapView& bitmap)
{
    if (ClipboardRefuses)
        return false;
    // Rows are turned from bottom-up to top-down and packed without padding: copy row y takes
    // bitmap row Height - 1 - y, so of 3 rows copy row 0 takes bitmap row 2.
    DesktopPicture copy;
    copy.Width = bitmap.Width;
    copy.Height = bitmap.Height;
    copy.BitsPerPixel = 24;
    copy.Stride = 3 * static_cast<std::int64_t>(bitmap.Width);
    copy.Bits.resize(static_cast<std::size_t>(copy.Stride) * static_cast<std::size_t>(bitmap.Height));
    for (int y = 0; y < bitmap.Height; ++y) {
        const std::uint8_t* row = bitmap.Bits + (bitmap.Height - 1 - y) * bitmap.Stride;
        std::copy(row, row + copy.Stride, copy.Bits.begin() + y * copy.Stride);
    }
    // A picture replaces any text, and WriteClipboardText drops any picture, so one kind is held
    // at a time.
    ClipboardImage = std::move(copy);
    ClipboardText.clear();
    return true;
}

bool HeadlessPlatform::WriteClipboardText(const std::string& text)
{
    if (ClipboardRefuses)
        return false;
    ClipboardImage.reset();
    ClipboardText = text;
    return true;
}

void HeadlessPlatform::HideWindow(WindowHandle)
{
    Visible = false;
    CaptureSteps.push_back("hide");
}

ActiveWindowKind HeadlessPlatform::ActiveWindowPlace(WindowHandle, PixelRect& place)
{
    // The place is always filled from ActivePlace, whatever kind is answered.
    place = ActivePlace;
    return ActiveKind;
}

ScreenGrab HeadlessPlatform::GrabScreen(const PixelRect& area, DesktopPicture& picture, std::string& failure)
{
    // Logged before any check, so cancelled and failed grabs still show in CaptureSteps and Grabs.
    CaptureSteps.push_back("grab");
    Grabs.push_back(area);
    if (GrabCancelled)
        return ScreenGrab::Cancelled;
    if (!ScreenPixels) {
        failure = "The screen cannot be read";
        return ScreenGrab::Failed;
    }
    const DesktopPicture& screen = *ScreenPixels;
    // The area must lie wholly on the screen picture: Left 600 with Width 300 on an 800-wide
    // screen fails, as 900 > 800.
    if (area.Left < 0 || area.Top < 0 || area.Width <= 0 || area.Height <= 0 ||
        area.Left + area.Width > screen.Width || area.Top + area.Height > screen.Height) {
        failure = "The rectangle is not on the screen";
        return ScreenGrab::Failed;
    }
    // picture is reset first so none of its earlier content is kept.
    picture = {};
    picture.Width = area.Width;
    picture.Height = area.Height;
    picture.BitsPerPixel = 24;
    picture.Stride = 3 * static_cast<std::int64_t>(area.Width);
    picture.Bits.resize(static_cast<std::size_t>(picture.Stride) * static_cast<std::size_t>(area.Height));
    for (int y = 0; y < area.Height; ++y) {
        // Screen rows are top-down, so area row y is screen row Top + y, starting 3 x Left bytes
        // in.
        const std::uint8_t* row = screen.Bits.data() + (area.Top + y) * screen.Stride + 3 * area.Left;
        std::copy(row, row + picture.Stride, picture.Bits.begin() + y * picture.Stride);
    }
    return ScreenGrab::Taken;
}

namespace {

// A printer that records what is printed into the platform's Prints.
class RecordingPrintJob : public PrintJob {
public:
    // An index into Prints is kept rather than a reference, since a later push_back to Prints can
    // move its elements.
    RecordingPrintJob(HeadlessPlatform& desk, std::size_t index) : desk_(desk), index_(index) {}
    int PageWidth() const override { return desk_.PrinterPageWidth; }
    int PageHeight() const override { return desk_.PrinterPageHeight; }
    int DotsPerInchX() const override { return desk_.PrinterDpi; }
    int DotsPerInchY() const override { return desk_.PrinterDpi; }
    bool StartPage() override
    {
        if (desk_.PrinterRefusesPage)
            return false;
        // A refused page leaves Started false.
        Job().Started = true;
        return true;
    }
    void DrawBitmap(const BitmapView& bitmap, const PixelRect& source, const PixelRect& destination) override
    {
        // Only the rectangles and bitmap size are kept, not the pixels.
        Job().Draws.push_back({source, destination, bitmap.Width, bitmap.Height});
    }
    int TextWidth(const std::string& text) const override
    {
        // Each byte of text counts CharWidth: "abc" with the default 50 is 150 wide.
        return desk_.CharWidth * static_cast<int>(text.size());
    }
    int TextHeight(const std::string&) const override { return desk_.TextLineHeight; }
    void DrawText(int x, int y, const std::string& text) override { Job().Texts.push_back({x, y, text}); }
    bool Finish() override
    {
        if (desk_.PrinterFailsAtEnd)
            return false;
        // Finished stays false when the end fails.
        Job().Finished = true;
        return true;
    }

private:
    RecordedPrint& Job() { return desk_.Prints[index_]; }
    HeadlessPlatform& desk_;
    std::size_t index_;
};

} // namespace

std::unique_ptr<PrintJob> HeadlessPlatform::ChoosePrinter(WindowHandle, const std::string& documentName)
{
    // A cancelled printer choice adds no record to Prints.
    if (!PrinterChosen)
        return nullptr;
    // The record exists from the moment the job is made, even if nothing is printed.
    Prints.push_back({});
    Prints.back().DocumentName = documentName;
    return std::make_unique<RecordingPrintJob>(*this, Prints.size() - 1);
}
