// The command table and the menus. The handlers of the shell's own commands are in
// shell/command_handlers.cpp; the other subsystems connect theirs with ConnectCommand.
#include "shell/commands.h"

#include <map>

#include "config/settings.h"
#include "core/current_image.h"
#include "core/save_pipeline.h"
#include "core/undo.h"
#include "shell/gif_player.h"
#include "platform/window_events.h"
#include "shell/shell_hooks.h"
#include "shell/shell_state.h"

// Handlers of the shell's own commands (shell/command_handlers.cpp).
void OpenCommand(WindowHandle window);
void ReOpenCommand(WindowHandle window);
void QuickJpegSaveCommand(WindowHandle window);
void SaveAsCommand(WindowHandle window);
void ExitCommand(WindowHandle window);
void NotYetImplementedCommand(WindowHandle window);
void ViewBestFitCommand(WindowHandle window);
void ViewZoomCommand(WindowHandle window);
void ViewZoomAspectCommand(WindowHandle window);
void ViewFullScreenCommand(WindowHandle window);
void View50Command(WindowHandle window);
void View200Command(WindowHandle window);
void ViewNormalCommand(WindowHandle window);
void View400Command(WindowHandle window);
void View25Command(WindowHandle window);
void ViewNoBorderCommand(WindowHandle window);
void FlipHorizontalCommand(WindowHandle window);
void FlipVerticalCommand(WindowHandle window);
void Rotate90Command(WindowHandle window);
void Rotate180Command(WindowHandle window);
void Rotate270Command(WindowHandle window);
void UndoCommand(WindowHandle window);
void RedoCommand(WindowHandle window);
void AboutCommand(WindowHandle window);
void PixelColourCommand(WindowHandle window);
void ShowHideCursorCommand(WindowHandle window);
void ReduceColourDepthMenuCommand(WindowHandle window);
void BatchStepCommand(WindowHandle window);

namespace {

using R = MenuRule;
// Short names for the table below: R for the menu rules, and Z, A, P for the guard bits GuardZaap,
// GuardAnimation and GuardPicture. An entry's guards are an OR of these bits, so Z | A | P refuses
// a command when any one of the three conditions holds.
constexpr unsigned Z = GuardZaap, A = GuardAnimation, P = GuardPicture;

// Every command of the program. A null handler stands for a subsystem that joins later.
// Commands that read the picture are refused while none is loaded (the opening bitmap is
// no picture of the user's), as after a failed load.
std::map<int, CommandEntry> MakeTable()
{
    // Each entry reads as {command, guards, menu rule, handler}. The guards decide whether
    // MainWindowCommand runs the command, and the rule decides whether its menu item is enabled.
    // Undo and Redo each have two numbers: 144 and 145 sit in the Edit menu, and 50 and 51 sit in
    // the Image menu. All four share the same handlers and the UndoAble rule.
    const CommandEntry entries[] = {
        {1, 0, R::Always, NotYetImplementedCommand},
        {2, Z, R::Always, OpenCommand},
        {3, Z, R::Always, ReOpenCommand},
        {4, A | P | GuardJpegSave, R::Always, QuickJpegSaveCommand},
        {5, A | P, R::Editable, SaveAsCommand},
        {7, P, R::Editable, nullptr},
        {8, 0, R::Always, ExitCommand},
        {9, P, R::Editable, nullptr},
        {10, 0, R::Always, ViewBestFitCommand},
        {11, 0, R::Always, ViewZoomCommand},
        {12, 0, R::Always, ViewZoomAspectCommand},
        {13, 0, R::Always, ViewFullScreenCommand},
        {14, 0, R::Always, View50Command},
        {15, 0, R::Always, View200Command},
        {16, 0, R::Always, ViewNormalCommand},
        {17, 0, R::Always, View400Command},
        {18, 0, R::Always, View25Command},
        {19, Z | A | P, R::Editable, FlipHorizontalCommand},
        {20, Z | A | P, R::Editable, FlipVerticalCommand},
        {21, Z, R::Always, nullptr},
        {22, Z, R::Always, nullptr},
        {23, Z, R::Always, nullptr},
        {24, Z, R::Always, nullptr},
        {25, Z, R::Always, nullptr},
        {26, 0, R::NotSlideShow, nullptr},
        {27, 0, R::Always, nullptr},
        {28, Z | A | P, R::Rotatable, Rotate90Command},
        {29, Z | A | P, R::Rotatable, Rotate180Command},
        {30, Z | A | P, R::Rotatable, Rotate270Command},
        {38, A | P, R::Editable, nullptr},
        {41, A | P, R::Editable, nullptr},
        {42, A | P, R::Editable, nullptr},
        {43, A | P, R::Editable, nullptr},
        {44, P, R::Editable, nullptr},
        {45, A | P, R::Editable, nullptr},
        {46, A | P, R::Editable, nullptr},
        {47, A | P, R::Editable, nullptr},
        {48, A | P, R::Editable, nullptr},
        {49, A | P, R::Editable, nullptr},
        {50, 0, R::UndoAble, UndoCommand},
        {144, 0, R::UndoAble, UndoCommand},
        {51, 0, R::UndoAble, RedoCommand},
        {145, 0, R::UndoAble, RedoCommand},
        {52, 0, R::Always, nullptr},
        {60, A | P, R::Editable, nullptr},
        {61, A | P, R::Editable, nullptr},
        {62, A | P, R::Editable, nullptr},
        {63, A | P, R::Editable, nullptr},
        {64, A | P, R::Editable, nullptr},
        {65, A | P, R::Editable, nullptr},
        {66, A | P, R::Editable, nullptr},
        {67, A | P, R::Editable, nullptr},
        {68, A | P, R::Editable, nullptr},
        {69, A | P, R::Editable, nullptr},
        {70, A | P, R::Editable, nullptr},
        {71, A | P, R::Editable, nullptr},
        {72, A | P, R::Editable, nullptr},
        {73, A | P, R::Editable, nullptr},
        {74, A | P, R::Editable, nullptr},
        {75, A | P, R::Editable, nullptr},
        {76, A | P, R::Editable, nullptr},
        {77, A | P, R::Editable, nullptr},
        {78, A | P, R::Editable, nullptr},
        {79, A | P, R::Editable, nullptr},
        {80, A | P, R::Editable, nullptr},
        {81, A | P, R::Editable, nullptr},
        {82, A | P, R::Editable, nullptr},
        {83, A | P, R::Editable, nullptr},
        {90, P, R::Editable, nullptr},
        {91, 0, R::Always, nullptr},
        {97, 0, R::Editable, nullptr},
        {98, 0, R::Always, nullptr},
        {110, 0, R::Always, nullptr},
        {111, 0, R::Always, nullptr},
        {112, 0, R::Always, AboutCommand},
        {120, A | P, R::Editable, nullptr},
        {134, GuardThumbnailOpen, R::Editable, nullptr},
        {135, Z, R::Always, nullptr},
        {137, P, R::Editable, PixelColourCommand},
        {140, Z | A | P, R::Editable, nullptr},
        {148, Z, R::Always, nullptr},
        {150, GuardOpeningBitmap, R::Editable, ShowHideCursorCommand},
        {151, 0, R::Editable, ViewNoBorderCommand},
        {152, 0, R::Always, nullptr},
        {153, 0, R::Always, nullptr},
        {154, 0, R::Always, nullptr},
        {156, Z, R::JpegOnly, nullptr},
        {157, Z, R::JpegOnly, nullptr},
        {158, Z, R::JpegOnly, nullptr},
        {159, Z, R::JpegOnly, nullptr},
        {160, Z, R::JpegOnly, nullptr},
        {166, Z, R::JpegOnly, nullptr},
        {167, Z, R::JpegOnly, nullptr},
        {168, Z, R::JpegOnly, nullptr},
        {169, Z | A, R::JpegOnly, nullptr},
        {170, Z | A, R::Rotatable, nullptr},
        {200, 0, R::Always, nullptr},
        {400, Z | GuardSlideShow, R::Always, nullptr},
        {515, A | P, R::Editable, ReduceColourDepthMenuCommand},
        {1050, A | P, R::Editable, nullptr},
        {1209, 0, R::AnimationLoaded, nullptr},
        {1210, 0, R::AnimationLoaded, nullptr},
        {1300, A | P, R::Editable, nullptr},
        {2000, 0, R::Always, nullptr},
        {2002, 0, R::Always, BatchStepCommand},
    };
    // The map is keyed by command number. If a number appeared twice in the array, the later entry
    // would replace the earlier one.
    std::map<int, CommandEntry> table;
    // Each entry is assigned to table[entry.Command], so the map key always equals the entry's own
    // Command field.
    for (const CommandEntry& entry : entries)
        table[entry.Command] = entry;
    // The filters 60 to 81 and 83 (82, the user filter, is above).
    for (int command = 60; command <= 83; ++command)
        if (command != 82)
            table[command] = {command, A | P, R::Editable, nullptr};
    // The map is returned by value and kept only as the static inside Table().
    return table;
}

// This is the single table that FindCommand, ConnectCommand and the menu checks all share. It is
// returned by reference, so ConnectCommand can change it in place.
std::map<int, CommandEntry>& Table()
{
    // The static is built by MakeTable on the first call and reused on every later call. Pointers
    // that FindCommand hands out stay valid when ConnectCommand adds keys, because std::map does
    // not move existing nodes on insertion.
    static std::map<int, CommandEntry> table = MakeTable();
    return table;
}

// A picture of the user's is in memory: loaded, captured or pasted.
bool PicturePresent()
{
    // All three conditions must hold. After a failed load, PictureLoaded is false; while the
    // opening bitmap is shown, OpeningBitmapShown is true. In either case GuardPicture refuses the
    // command and the Editable, Rotatable and JpegOnly rules grey its item.
    return PictureLoaded && !OpeningBitmapShown && CurrentImage.DibBits != nullptr;
}

// Returns true when the command must be refused, that is, when any guard bit that is set has its
// condition met. A guards value of 0 never refuses.
bool GuardHolds(unsigned guards)
{
    // For example, quick save (4) carries GuardJpegSave and stays refused until SaveKind is 4 and
    // SavePath is not empty. That state holds after a Save As to kind 4 has written its file,
    // because SaveAsCommand puts back the earlier kind and path when nothing was written.
    return ((guards & GuardZaap) && ZaapActive) || ((guards & GuardAnimation) && AnimationPlaying()) ||
           ((guards & GuardPicture) && !PicturePresent()) ||
           ((guards & GuardOpeningBitmap) && OpeningBitmapShown) ||
           ((guards & GuardThumbnailOpen) && ThumbnailMode == 2) ||
           ((guards & GuardSlideShow) && SlideShowRunning) ||
           ((guards & GuardJpegSave) && (SaveKind != 4 || SavePath.empty()));
}

} // namespace

bool AnimationLoaded()
{
    // Frames being loaded is enough for this check; a paused animation still counts.
    return GifAnimation.FramesLoaded;
}

bool AnimationPlaying()
{
    // A loaded but paused animation does not count as playing. So GuardAnimation and the Editable
    // rule let commands through while the animation is paused.
    return GifAnimation.FramesLoaded && !GifAnimation.Paused;
}

const CommandEntry* FindCommand(int command)
{
    // find is used instead of operator[], so looking up an unknown number never adds an entry.
    auto it = Table().find(command);
    // Returns nullptr for a number missing from the table; every caller checks for this before
    // using the entry.
    return it == Table().end() ? nullptr : &it->second;
}

// Lets a subsystem attach its handler to a number listed with a null handler.
void ConnectCommand(int command, CommandHandler handler)
{
    // An existing entry keeps its guards and menu rule, and only its handler is replaced.
    auto it = Table().find(command);
    if (it != Table().end())
        it->second.Handler = handler;
    else
        Table()[command] = {command, 0, MenuRule::Always, handler};
}

// Unlike MainWindowCommand, which shows the not-implemented warning for a null handler, this check
// answers false for it.
bool CommandAllowed(int command)
{
    const CommandEntry* entry = FindCommand(command);
    // All three must hold: the command exists, it has a handler, and no guard refuses it.
    return entry && entry->Handler && !GuardHolds(entry->Guards);
}

// Menu enabling follows the entry's rule and ignores its guards. A rule can therefore differ from
// the guards: 97 has no guards but is enabled only when the picture is editable.
bool MenuItemEnabled(int command)
{
    const CommandEntry* entry = FindCommand(command);
    // Entries with no handler are always greyed, whatever their rule says.
    if (!entry || !entry->Handler)
        return false;
    // Editable means a picture of the user's is present, ZAAP is off and no animation is playing.
    // A paused animation leaves the picture editable.
    const bool editable = PicturePresent() && !ZaapActive && !AnimationPlaying();
    switch (entry->Rule) {
    case MenuRule::Always: return true;
    case MenuRule::Editable: return editable;
    case MenuRule::UndoAble: return UndoAvailable();
    // Rotatable differs from Editable only in ignoring the animation state.
    case MenuRule::Rotatable: return PicturePresent() && !ZaapActive;
    // File kind 4 is the kind that SaveAsChosenFile sends through the JPEG questions.
    case MenuRule::JpegOnly: return PicturePresent() && CurrentImage.FileKind == 4;
    case MenuRule::NotSlideShow: return !SlideShowRunning;
    case MenuRule::AnimationLoaded: return AnimationLoaded();
    }
    // This line is reached only for a rule value the switch does not list; such an item is
    // enabled.
    return true;
}

void ShowCursorState(bool show)
{
    ThePlatform().ShowCursor(show);
}

void MainWindowCommand(WindowHandle window, int command)
{
    // The cursor is set back to the user's choice before the command is even looked up, so this
    // happens for refused commands too. During a slide show or step loading the cursor is left as
    // it is.
    if (!SlideShowRunning && !StepLoading)
        ShowCursorState(CursorWanted);
    const CommandEntry* entry = FindCommand(command);
    // Unknown or guarded commands are dropped silently, with no message.
    if (!entry || GuardHolds(entry->Guards))
        return;
    if (!entry->Handler) {
        // A command whose subsystem has not joined: its menu item is greyed.
        NotYetImplementedCommand(window);
        // The warning shown here comes from ShowOptionalWarning, through NotYetImplementedCommand.
        return;
    }
    entry->Handler(window);
}

namespace {

// A depth-first walk that collects every nonzero command, each item before its children.
// Separators and popup headers carry command 0, so they are skipped, but the items under a popup
// are still visited.
void CollectCommands(const std::vector<MenuItem>& items, std::vector<int>& out)
{
    for (const MenuItem& item : items) {
        if (item.Command != 0)
            out.push_back(item.Command);
        CollectCommands(item.Items, out);
    }
}

} // namespace

// Runs when the menu bar opens. It shows the cursor and refreshes the two check marks: slide show
// on 21 and ZAAP on 52.
void MainWindowInitMenu(WindowHandle window)
{
    ShowCursorState(true);
    ThePlatform().CheckMenuItem(window, 21, SlideShowRunning);
    ThePlatform().CheckMenuItem(window, 52, ZaapActive);
}

// position indexes the Popups of whichever bar is current, in the order they were pushed. For the
// viewer bar that is 0 File, 1 Edit, 2 View, 3 Image, 4 Setup, 5 Help.
void MainWindowInitMenuPopup(WindowHandle window, int position)
{
    const MenuBar& menu = ZaapActive ? ZaapMenu() : ViewerMenu();
    // Out-of-range positions, including negative ones, change nothing.
    if (position < 0 || position >= static_cast<int>(menu.Popups.size()))
        return;
    std::vector<int> commands;
    // Nested popups such as Capture, Lossless JPEG, Colours and Filters are included through the
    // recursion. A number that appears twice, such as 134 or 200, simply gets the same state
    // twice.
    CollectCommands(menu.Popups[static_cast<std::size_t>(position)].Items, commands);
    for (int command : commands)
        ThePlatform().EnableMenuItem(window, command, MenuItemEnabled(command));
}

namespace {

// A MenuItem is {command, text, child items}. Text after a tab is the shortcut hint shown beside
// the item.
MenuItem Item(int command, const char* text)
{
    return {command, text, {}};
}

// A separator is command 0 with empty text and no children.
MenuItem Separator()
{
    return {0, "", {}};
}

// A popup header is command 0 carrying its child items, so CollectCommands skips the header
// itself.
MenuItem Popup(const char* text, std::vector<MenuItem> items)
{
    return {0, text, std::move(items)};
}

// The bar name VIEWER and the order of the pushes below fix the positions that
// MainWindowInitMenuPopup receives.
MenuBar MakeViewerMenu()
{
    MenuBar menu;
    menu.Name = "VIEWER";
    menu.Popups.push_back(Popup("&File", {
        Item(2, "&Open...\tO"),
        Item(3, "&ReOpen...\tR"),
        Item(5, "Save &As...\tA"),
        Separator(),
        Item(7, "&Print...\tP"),
        Item(200, "&Print Setup\tCtrl+P"),
        Separator(),
        Item(9, "SaveTo &Wallpaper\tCtrl+W"),
        Separator(),
        Item(8, "E&xit\tESC or Enter"),
    }));
    // Edit uses Undo 144 and Redo 145, while Image uses 50 and 51; both pairs end in UndoCommand
    // and RedoCommand.
    menu.Popups.push_back(Popup("&Edit", {
        Item(144, "&Undo\tCtrl+Z"),
        Item(145, "&Redo\tCtrl+Y"),
        Separator(),
        Item(90, "&Copy\tCtrl+C"),
        Item(91, "&Paste\tCtrl+V"),
        Separator(),
        Popup("Ca&pture", {Item(97, "Active Window\t3"), Item(98, "&Visible Screen\t2")}),
        Separator(),
        Item(152, "&Enter Path to ZTreeWin"),
    }));
    // Slide show (21) and ZAAP (52) are the items whose check marks MainWindowInitMenu sets.
    menu.Popups.push_back(Popup("&View", {
        Item(10, "&Best Fit to Screen\tB"),
        Item(151, "Best F&it to Screen - No Border\tShift+B"),
        Item(11, "&Zoom\tZ"),
        Item(12, "Z&oom - Same Aspect Ratio"),
        Item(13, "&Full Screen (lose aspect ratio)\tCtrl+S"),
        Separator(),
        Item(18, "&25%\tQ"),
        Item(14, "&50%\tH"),
        Item(16, "&Normal\tN"),
        Item(15, "2&00%\tD"),
        Item(17, "&400%\tF"),
        Separator(),
        Item(22, "&Load Next File\tL"),
        Item(23, "Load &Previous File\tShift+L"),
        Item(24, "Load 5th File\tCtrl+L"),
        Item(25, "Load Back 5\tCtrl+Shft+L"),
        Item(148, "Beginning of File List\tCtrl+HOME"),
        Separator(),
        Item(21, "Slide Sho&w\tW"),
        Item(26, "Setup &View and SlideShow\tX"),
        Separator(),
        Item(27, "Setup &GIF Animation\tY"),
        Item(1209, "&Single Step GIF Animation\t<SPACE>"),
        Item(1210, "Resume Gif Animation\tCtrl+<SPACE>"),
        Separator(),
        Item(137, "Get Pixel Colour\tCtrl+R"),
        Item(150, "Show/Hide Cursor\t,"),
        Item(400, "System &Resources\t<TAB>"),
        Separator(),
        Item(52, "Start ZAAP function\t="),
    }));
    // The Image popup holds most of the Editable commands. Rotations 28 to 30 follow the Rotatable
    // rule, and the lossless JPEG items follow JpegOnly.
    menu.Popups.push_back(Popup("&Image", {
        Item(50, "&Undo\tCtrl+Z"),
        Item(51, "&Redo\tCtrl+Y"),
        Separator(),
        Item(19, "Flip &Horizontally\tT"),
        Item(20, "Flip &Vertically\tV"),
        Item(28, "Rotate &90deg\t9"),
        Item(29, "Rotate 1&80deg\t8"),
        Item(30, "Rotate 2&70deg\t7"),
        Item(170, "Rotate Variable An&gle\tShft+R"),
        Popup("&Lossless JPEG", {
            Item(156, "Rotate &90deg"),
            Item(157, "Rotate 1&80deg"),
            Item(158, "Rotate 2&70deg"),
            Item(159, "Flip Lossless &Horizontally"),
            Item(160, "Flip Lossless &Vertically"),
            Item(166, "&Transpose across UL-to-LR axis"),
            Item(167, "T&ranspose across UR-to-LL axis"),
            Item(168, "&Null Transform - Optimise and Clean"),
            Item(169, "Lossless &JPEG Cropping\tShft+C"),
        }),
        Separator(),
        Item(120, "Re&size\tS"),
        Item(515, "Reduce Colour &Depth\tCtrl+D"),
        Item(153, "Crop &Aspect Ratio"),
        Separator(),
        Popup("&Colours", {
            Item(41, "Adjust &Colours (RGB)\tC"),
            Item(49, "&Adjust Colours (HSV)\t6"),
            Item(1050, "&Brightness\tCtrl+B"),
            Item(1300, "Adjust &Gamma\tCtrl+G"),
            Item(44, "&Monochrome\tM"),
            Item(42, "&Negative\tI"),
            Item(43, "Gre&yscale\tG"),
            Separator(),
            Item(45, "Swap Red and Blue"),
            Item(46, "Swap Red and Green"),
            Item(47, "Swap Green and Blue"),
            Item(48, "&Rotate Colours"),
        }),
        Popup("&Filters", {
            Item(60, "Blur Filter Slightly"),
            Item(61, "B&lur Filter More"),
            Item(62, "&Blur Filter Lots\tJ"),
            Item(63, "Blu&r Filter Average"),
            Separator(),
            Item(64, "&Sharpen Filter Slightly"),
            Item(65, "S&harpen Filter More"),
            Item(66, "Sh&arpen Filter Lots\tK"),
            Item(67, "Shar&pen Filter Max"),
            Separator(),
            Item(68, "&Invert"),
            Item(69, "Emboss Dark"),
            Item(70, "Emboss &Medium\tCtrl+E"),
            Item(71, "Emboss Li&ght"),
            Item(83, "&Emboss Colour\tE"),
            Separator(),
            Item(72, "Unsharp Mas&k"),
            Item(73, "Edges Strong"),
            Item(74, "Edges &Weak"),
            Item(75, "Prewitt Edge Detection"),
            Item(76, "Sobel&-Pass"),
            Item(77, "Laplacian"),
            Item(78, "Laplacian Hor/&Vert"),
            Item(79, "&Directional Sharpen"),
            Item(80, "Enhance Edges"),
            Item(81, "Et&ch"),
            Separator(),
            Item(82, "&User defined\tU"),
        }),
        Item(38, "&Mosaic\t5"),
        Separator(),
        Item(134, "Build &ThumbNails\tCtrl+T"),
        Item(140, "Build an &Icon File\tCtrl+I"),
    }));
    // Setup repeats 26, 27, 134, 152 and 200 from other popups. The enabled state is set per
    // command number, so both copies always match.
    menu.Popups.push_back(Popup("&Setup", {
        Item(26, "Setup &View and SlideShow\tX"),
        Item(27, "Setup &GIF Animation\tY"),
        Item(135, "Setup ThumbNails\tShft+T"),
        Item(134, "Build &ThumbNails\tCtrl+T"),
        Item(154, "Setup &SaveAs Directory"),
        Item(152, "&Enter Path to ZTreeWin and Background Colour"),
        Item(200, "&Print Setup\tCtrl+P"),
    }));
    // Only 112 has a handler here; 110 and 111 stay greyed until ConnectCommand attaches one.
    menu.Popups.push_back(Popup("&Help", {
        Item(110, "&QOB Help\tF1"),
        Item(111, "&Using Help..."),
        Separator(),
        Item(112, "&About QOB..."),
    }));
    return menu;
}

// The ZAAP bar, chosen by MainWindowInitMenuPopup while ZaapActive is true.
MenuBar MakeZaapMenu()
{
    MenuBar menu;
    menu.Name = "ZAAP";
    // Entries of this bar are plain items with no children. So MainWindowInitMenuPopup finds no
    // commands under them and changes no enabled state here.
    menu.Popups.push_back(Item(52, "&Stop ZAAP function\t="));
    menu.Popups.push_back(Item(8, "E&xit\tCtrl+ESC or Enter"));
    return menu;
}

} // namespace

const MenuBar& ViewerMenu()
{
    // Built once on first use, then shared as a read-only bar.
    static const MenuBar menu = MakeViewerMenu();
    return menu;
}

const MenuBar& ZaapMenu()
{
    // Built once on first use, then shared as a read-only bar.
    static const MenuBar menu = MakeZaapMenu();
    return menu;
}
