/*
 * Holds the command texts and the order of the toolbars and menus as constant tables, and hands
 * them out read-only. Each CommandText ties a command id to its menu text (with the shortcut after
 * a tab), a prompt and two icon names; the last name uses the same names as the icon map in
 * drawpictures.cpp. FindCommand looks an id up, while PromptOf and TooltipOf split the prompt at
 * its first newline. The layout arrays list ids in display order; toolbars mark their gaps with
 * kSeparator, and menus put 0 in those places.
 */
#include "app/commandtable.h"

#include <array>

#include "platform/commandids.h"

namespace app {
namespace {

using namespace cmd;

// Status-bar prompt "\n" tooltip, as the string table holds them.
constexpr CommandText kCommands[] = {
    {kNew, "&New\tCtrl+N", "Create a new document\nScan Picture", "document-new", "new"},
    {kOpen, "&Open...\tCtrl+O", "Open an existing document\nOpen Picture", "document-open", "open"},
    {kSave, nullptr, "Save the active document\nSave", nullptr, nullptr},
    {kSaveAs, "Save &As...", "Save the active document with a new name\nSave File as...", nullptr, nullptr},
    {kPrintSetup, "P&rint Setup...", "Change the printer and printing options\nPrint Setup", nullptr, nullptr},
    {kPrint, "Print...", "Print the active document\nPrint Document", "document-print", "print"},
    {kExit, "E&xit", "Quit the application\nExit", nullptr, nullptr},
    {kUndo, "&Undo\tCtrl+Z", "Undo the last action\nUndo", nullptr, nullptr},
    {kCut, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard\nCut", nullptr, nullptr},
    {kCopy, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard\nCopy", nullptr, nullptr},
    {kPaste, "&Paste\tCtrl+V", "Insert Clipboard contents\nPaste", nullptr, nullptr},
    {kViewToolbar, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar", nullptr, nullptr},
    {kViewStatusBar, "&Status Bar", "Show or hide the status bar\nToggle StatusBar", nullptr, nullptr},
    {kCascade, "&Cascade", "Arrange windows so they overlap\nCascade Windows", nullptr, nullptr},
    {kTile, "&Tile", "Arrange windows as non-overlapping tiles\nTile Windows", nullptr, nullptr},
    {kArrangeIcons, "&Arrange Icons", "Arrange icons at the bottom of the window\nArrange Icons", nullptr, nullptr},
    {kHelp, "Help", "List Help topics\nHelp Topics", nullptr, nullptr},
    {kAbout, "&About...", "Display program information, version number and copyright\nAbout", nullptr, nullptr},
    {kNextPane, nullptr, "Switch to the next window pane\nNext Pane", nullptr, nullptr},
    {kPrevPane, nullptr, "Switch back to the previous window pane\nPrevious Pane", nullptr, nullptr},
    // Image toolbar and Image menu.
    {kScan, nullptr, "Scan new image\nScan Image", "scanner", "scan"},
    {kOpenImage, nullptr, "Open New Image\nOpen New Image", "document-open", "open"},
    {kSaveImageAs, nullptr, "Save the Image as a File with Name...\nSave Image As", "document-save-as", "saveas"},
    {kFitBest, "Fit &Best", "Fit at best dimension\nFit best", "zoom-fit-best", "fitbest"},
    {kFitWidth, "Fit &Horizontal", "Fit to width\nFit to width", nullptr, "fitwidth"},
    {kFitHeight, "Fit &Vertical", "Fit to height\nFit to height", nullptr, "fitheight"},
    {kFitWindow, "Fit &Window", "Fit in view\nFit in view", nullptr, "fitwindow"},
    {kFitRelease, "Fit &Release", "Retrieve original image size\nFit release", "zoom-original", "fitrelease"},
    {kRotateRight, "Rotate Right 90°", "Rotate right 90°\nRotate right 90°", "object-rotate-right", "rotright"},
    {kRotateLeft, "Rotate Left 90°", "Rotate left 90°\nRotate left 90°", "object-rotate-left", "rotleft"},
    {kRotate180, "Rotate 180°", "Rotate 180°\nRotate 180°", nullptr, "rot180"},
    {kFlipHorizontal, "Flip Horizontal", "Flip horizontal\nFlip horizontal", "object-flip-horizontal", "fliph"},
    {kFlipVertical, "Flip Vertical", "Flip vertical\nFlip vertical", "object-flip-vertical", "flipv"},
    {kCrop, "Crop", "Crop selected area\nCrop", nullptr, "crop"},
    {kZoomIn, "Zoom In", "Zoom in 10%\nZoom in", "zoom-in", "zoomin"},
    {kZoomOut, "Zoom Out", "Zoom out 10%\nZoom out", "zoom-out", "zoomout"},
    {kTogglePalette, "Toggle Shared Palette",
     "Toggle original palette / shared palette\nOriginal/shared palette", nullptr, "palette"},
    {kOperations, "Operations...",
     "Image Operations : Information, Colors, Effects, View, Transform\nOperations", nullptr, "operations"},
    {kImageHelp, nullptr, "Image Editing Help\nImage Help", nullptr, "imagehelp"},
    {kImageEditHelp, "Image Edit Help", "Display Help for Image Editing.", nullptr, nullptr},
    {kGeneralHelp, "General Help", "Dispaly General Help\nGeneral Help", "help-contents", "help"},
    // Pages of the fax (Pages menu and toolbar).
    {kAddPages, "&Add Pages from File...\tCtrl+Shift+O",
     "Add the pages of one or more picture files to the end of this fax\nAdd Pages from File", nullptr, "addpages"},
    {kScanPage, "&Scan Page into this Fax\tCtrl+Shift+N", "Scan a page and add it to the end of this fax\nScan Page",
     nullptr, "scanpage"},
    {kRemovePage, "&Remove Page", "Remove the current page from this fax\nRemove Page", nullptr, "removepage"},
    {kMovePageUp, "Move Page &Up", "Move the current page one place towards the start\nMove Page Up", nullptr,
     "pageup"},
    {kMovePageDown, "Move Page &Down", "Move the current page one place towards the end\nMove Page Down", nullptr,
     "pagedown"},
    {kViewPageStrip, "&Page Strip", "Show or hide the page strip of the fax windows\nToggle Page Strip", nullptr,
     nullptr},
    // Address-book toolbar.
    {kFirstEntry, nullptr, "Go to First Entry\nFirst", "go-first", "first"},
    {kPrevEntry, nullptr, "Go to Previous Entry.\nPrevious", "go-previous", "previous"},
    {kNextEntry, nullptr, "Go to Next Entry.\nNext", "go-next", "next"},
    {kLastEntry, nullptr, "Go to Last Entry\nLast", "go-last", "last"},
    {kAddEntry, nullptr, "Add New Entry\nAdd New Entry", "list-add", "add"},
    {kSaveEntry, nullptr, "Save any changes to current entry\nSave Changes", "document-save", "save"},
    {kDeleteEntry, nullptr, "Delete Entry\nDelete Entry", "edit-delete", "delete"},
    {kSetupMail, nullptr, "Seup Mail Parameters\nSetup Mail", nullptr, "setupmail"},
    // Fax menu.
    {kPreviewFax, "Pre&view Fax...\tCtrl+Shift+P", "Show the fax pages as the far end will print them\nPreview Fax",
     "document-print-preview", nullptr},
    {kSentFaxes, "Sent &Faxes...\tCtrl+Shift+L", "List the faxes sent, with their outcome\nSent Faxes", nullptr,
     nullptr},
    // Recent files.
    {kRecentFirst, nullptr, "Open this document", nullptr, nullptr},
    {kRecentFirst + 1, nullptr, "Open this document", nullptr, nullptr},
    {kRecentFirst + 2, nullptr, "Open this document", nullptr, nullptr},
    {kRecentLast, nullptr, "Open this document", nullptr, nullptr},
};

// Ids in the order the image toolbar shows them: 20 buttons and 8 separators.
constexpr int kImageToolbar[] = {
    kScan, kOpenImage, kSaveImageAs, kPrint, kSeparator,
    kFitBest, kFitWidth, kFitHeight, kFitWindow, kFitRelease, kSeparator,
    kRotateRight, kRotateLeft, kRotate180, kSeparator,
    kFlipHorizontal, kFlipVertical, kSeparator,
    kCrop, kSeparator,
    kZoomIn, kZoomOut, kSeparator,
    kTogglePalette, kSeparator,
    kOperations, kSeparator,
    kImageHelp};
// Adding or removing an entry above breaks the build until this count is changed to match.
static_assert(std::size(kImageToolbar) == 28);

// 9 buttons and 3 separators; kGeneralHelp is the same command the Help menu of kMenus109 lists
// first.
constexpr int kAddressBookToolbar[] = {
    kFirstEntry, kPrevEntry, kNextEntry, kLastEntry, kSeparator,
    kAddEntry, kSaveEntry, kDeleteEntry, kSeparator,
    kSetupMail, kSeparator,
    kGeneralHelp};
// Pins the count in the same way as the image toolbar's check.
static_assert(std::size(kAddressBookToolbar) == 12);

// Holds the same commands and gaps as kPages109, but with kSeparator where the menu has 0. No
// count check guards this list.
constexpr int kPagesToolbar[] = {kAddPages, kScanPage, kSeparator, kRemovePage, kSeparator, kMovePageUp,
                                 kMovePageDown};

// Lists kRecentFirst once, although kCommands holds texts for kRecentFirst, the next two ids and
// kRecentLast.
constexpr int kFile109[] = {kNew, kOpen, kSaveAs, kPrint, 0, kRecentFirst, 0, kExit};
constexpr int kEdit109[] = {kUndo, 0, kCut, kCopy, kPaste};
constexpr int kView[] = {kViewToolbar, kViewStatusBar};
constexpr int kView109[] = {kViewToolbar, kViewStatusBar, kViewPageStrip};
// Holds the same order as kPagesToolbar, with 0 in place of each kSeparator.
constexpr int kPages109[] = {kAddPages, kScanPage, 0, kRemovePage, 0, kMovePageUp, kMovePageDown};
// Follows the image toolbar from kFitBest to kOperations and leaves out its file commands and its
// help button.
constexpr int kImage109[] = {kFitBest, kFitWidth, kFitHeight, kFitWindow, kFitRelease, 0,
                             kRotateRight, kRotateLeft, kRotate180, 0, kFlipHorizontal, kFlipVertical, 0,
                             kCrop, 0, kZoomIn, kZoomOut, 0, kTogglePalette, 0, kOperations};
constexpr int kWindow109[] = {kCascade, kTile, kArrangeIcons};
constexpr int kFax109[] = {kPreviewFax, 0, kSentFaxes};
// Holds only kSentFaxes; kPreviewFax appears only in kFax109.
constexpr int kFax2[] = {kSentFaxes};
// Holds both help commands of the image window before kAbout. kHelp2 uses kHelp instead.
constexpr int kHelp109[] = {kGeneralHelp, kImageEditHelp, 0, kAbout};
constexpr int kFile2[] = {kNew, kOpen, 0, kPrintSetup, 0, kRecentFirst, 0, kExit};
constexpr int kHelp2[] = {kHelp, 0, kAbout};

// The menu bar order is the array order. FaxWindowMenus returns this array, and it is the only set
// with Edit, Image, Pages and Window menus.
constexpr MenuLayout kMenus109[] = {{"&File", kFile109},     {"&Edit", kEdit109},     {"&View", kView109},
                                    {"&Image", kImage109},   {"&Pages", kPages109},   {"F&ax", kFax109},
                                    {"&Window", kWindow109}, {"&Help", kHelp109}};
// Returned by NoWindowMenus. Its View menu is kView, which has no page-strip entry.
constexpr MenuLayout kMenus2[] = {{"&File", kFile2}, {"&View", kView}, {"F&ax", kFax2}, {"&Help", kHelp2}};

}  // namespace

// Scans kCommands from the start and returns the first entry with this id. If an id appears twice,
// the later entry is never found. An unknown id gives nullptr, so callers must check for it.
const CommandText* FindCommand(int id) {
  for (const CommandText& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// The span points into the static array, so it stays valid for the whole run.
std::span<const CommandText> AllCommands() { return kCommands; }

// Returns the text before the first newline, or the whole prompt when there is no newline. For
// example, "Zoom in 10%\nZoom in" gives "Zoom in 10%".
QString PromptOf(const CommandText& c) { return QString::fromUtf8(c.prompt).section(QLatin1Char('\n'), 0, 0); }

// Returns the text after the first newline. Without a newline it returns the whole prompt, so the
// kImageEditHelp entry shows "Display Help for Image Editing." both as prompt and as tooltip.
QString TooltipOf(const CommandText& c) {
  const QString text = QString::fromUtf8(c.prompt);
  const qsizetype lf = text.indexOf(QLatin1Char('\n'));
  return lf < 0 ? text : text.mid(lf + 1);
}

// Each layout function returns a span over its static array, in display order.
std::span<const int> ImageToolbarLayout() { return kImageToolbar; }
std::span<const int> AddressBookToolbarLayout() { return kAddressBookToolbar; }
std::span<const int> PagesToolbarLayout() { return kPagesToolbar; }
std::span<const MenuLayout> FaxWindowMenus() { return kMenus109; }
std::span<const MenuLayout> NoWindowMenus() { return kMenus2; }

}  // namespace app
