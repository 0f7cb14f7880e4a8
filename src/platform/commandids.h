#pragma once
// Command numbers of the desktop program. Every menu item and toolbar button
// is a QAction carrying one of these numbers (QAction::data()); the string
// table in resources/ holds, under the same number, the status-bar prompt and
// the tooltip. Panes, documents and windows answer commands by number (see
// platform/commandtarget.h).
namespace cmd {

// Application and framework commands.
inline constexpr int kNew = 57600;
inline constexpr int kOpen = 57601;
inline constexpr int kSave = 57603;  // Ctrl+S only
inline constexpr int kSaveAs = 57604;
inline constexpr int kPrintSetup = 57606;
inline constexpr int kPrint = 57607;
inline constexpr int kRecentFirst = 57616;  // recent files 57616..57619
inline constexpr int kRecentLast = 57619;
inline constexpr int kCopy = 57634;
inline constexpr int kCut = 57635;
inline constexpr int kPaste = 57637;
inline constexpr int kUndo = 57643;
inline constexpr int kArrangeIcons = 57649;
inline constexpr int kCascade = 57650;
inline constexpr int kTile = 57651;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kHelp = 57670;
inline constexpr int kNextPane = 57680;  // F6
inline constexpr int kPrevPane = 57681;  // Shift+F6
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;

// Image window commands (image toolbar and Image menu).
inline constexpr int kScan = 1006;
inline constexpr int kOpenImage = 32791;
inline constexpr int kSaveImageAs = 32793;
inline constexpr int kFitBest = 32819;
inline constexpr int kFitWidth = 32771;   // "Fit &Horizontal"
inline constexpr int kFitHeight = 32772;  // "Fit &Vertical"
inline constexpr int kFitWindow = 32773;
inline constexpr int kFitRelease = 32775;
inline constexpr int kRotateRight = 32776;
inline constexpr int kRotateLeft = 32777;
inline constexpr int kRotate180 = 32778;
inline constexpr int kFlipHorizontal = 32779;
inline constexpr int kFlipVertical = 32780;
inline constexpr int kCrop = 32781;
inline constexpr int kZoomIn = 32782;
inline constexpr int kZoomOut = 32783;
inline constexpr int kTogglePalette = 32784;
inline constexpr int kOperations = 32821;
inline constexpr int kImageHelp = 32792;
inline constexpr int kImageEditHelp = 32796;
inline constexpr int kGeneralHelp = 32795;

// Pages of a fax window (Pages menu, pages toolbar, page strip).
inline constexpr int kAddPages = 32840;        // Ctrl+Shift+O
inline constexpr int kScanPage = 32841;        // Ctrl+Shift+N
inline constexpr int kRemovePage = 32842;      // Delete in the page strip
inline constexpr int kMovePageUp = 32843;
inline constexpr int kMovePageDown = 32844;
inline constexpr int kViewPageStrip = 32845;

// Form commands (form buttons and the address-book toolbar).
inline constexpr int kSendFax = 1007;
inline constexpr int kPreviewFax = 33100;  // "Pre&view Fax...", Ctrl+Shift+P
inline constexpr int kSentFaxes = 33101;   // "Sent &Faxes...", Ctrl+Shift+L
inline constexpr int kStop = 1055;
inline constexpr int kFitToPage = 1049;  // the check box
inline constexpr int kFirstEntry = 59648;
inline constexpr int kPrevEntry = 59651;
inline constexpr int kNextEntry = 59650;
inline constexpr int kLastEntry = 59649;
inline constexpr int kAddEntry = 32790;
inline constexpr int kSaveEntry = 32787;
inline constexpr int kDeleteEntry = 32786;
inline constexpr int kSetupMail = 32788;

// Help contexts.
inline constexpr unsigned long kHelpMainWindow = 131074;
// Dialog 102 (Configure), numbered as the main window's: 0x20000 + resource.
inline constexpr unsigned long kHelpConfigureDialog = 131174;
inline constexpr unsigned long kHelpPreviewFax = 131300;
inline constexpr unsigned long kHelpSentFaxes = 131301;
inline constexpr unsigned long kHelpImageEditing = 201000000;
inline constexpr unsigned long kHelpImageWindowF1 = 201010000;

}  // namespace cmd
