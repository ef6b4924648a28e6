#pragma once
// Resource numbers: commands, controls, menus, dialogs, strings and the
// program's own window messages.

namespace ids {

// Resources shared by the main frame.
constexpr int IDR_MAINFRAME = 128;   // menu, accelerators, tool bar, icon
constexpr int IDR_FRAME_CONTEXT = 314;  // frame context menu
constexpr int IDC_CROSSHAIR = 312;   // cross-hair cursor
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_DIALOGBAR = 310;
constexpr int IDD_BLURLEVEL = 313;

// Framework bar ids.
constexpr int AFX_IDW_TOOLBAR = 59392;
constexpr int AFX_IDW_STATUS_BAR = 59393;

// Standard commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;

// The program's own commands.
constexpr int ID_DELETE_ALL_FRAMES = 32780;
constexpr int ID_HOME_PAGE = 32781;
constexpr int ID_MODE_RECTANGLE = 32878;
constexpr int ID_MODE_ELLIPSE = 32879;
constexpr int ID_BLUR_INSIDE = 32882;
constexpr int ID_BLUR_OUTSIDE = 32884;
constexpr int ID_FRAME_TO_RECTANGLE = 32896;
constexpr int ID_FRAME_TO_ELLIPSE = 32897;
constexpr int ID_FRAME_DELETE = 32898;
constexpr int ID_CONTEXT_CANCEL = 32900;
// Commands reached by keys alone.
constexpr int ID_DELETE_LAST_FRAME = 32901;
constexpr int ID_ZOOM_IN = 32902;
constexpr int ID_ZOOM_OUT = 32903;
constexpr int ID_ZOOM_ACTUAL = 32904;
// Hiding styles and the fill colour.
constexpr int ID_HIDE_BLUR = 32940;
constexpr int ID_HIDE_MOSAIC = 32941;
constexpr int ID_HIDE_FILL = 32942;
constexpr int ID_HIDE_SURROUNDINGS = 32943;
constexpr int ID_FILL_COLOR = 32944;

// Dialog controls.
constexpr int IDOK_BUTTON = 1;
constexpr int IDCANCEL_BUTTON = 2;
constexpr int IDC_VERSION_LINE = 1003;
constexpr int IDC_PREVIEW = 1006;
constexpr int IDC_LEVEL_SLIDER = 1008;
constexpr int IDC_LEVEL_EDIT = 1009;
constexpr int IDC_LEVEL_SPIN = 1010;
constexpr int IDC_LEVEL_ZERO = 1011;
constexpr int IDC_ZOOM_COMBO = 32772;
constexpr int IDC_ZOOM_SPIN = 32773;
constexpr int IDC_BLUR_LEVEL_EDIT = 32889;
constexpr int IDC_CHANGE_BLUR_LEVEL = 32891;

// Strings.
constexpr int IDS_OLE_INIT_FAILED = 100;
constexpr int IDS_OPEN_FILTER = 101;
constexpr int IDS_HOME_PAGE_FAILED = 102;
constexpr int IDS_APP_TITLE = 57344;
constexpr int AFX_IDS_IDLEMESSAGE = 57345;
constexpr int AFX_IDS_UNTITLED = 61443;
constexpr int AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
constexpr int AFX_IDP_FILE_NONE = 61856;  // + the cause of the file error, up to 61870

// Window messages (WM_APP = 0x8000).
constexpr unsigned WM_APP = 0x8000;
constexpr unsigned WM_STORE_VIEW_POS = WM_APP + 0x64;
constexpr unsigned WM_SHOW_ZOOM_TEXT = WM_APP + 0x65;
constexpr unsigned WM_SLIDERSET_CHANGED = WM_APP + 0x66;

// Finding what to hide: the 検出 menu, its keys and its messages.
constexpr int ID_DETECT_FACES = 32910;
constexpr int ID_DETECT_TEXT = 32911;
constexpr int ID_DETECT_CODES = 32912;
constexpr int ID_DETECT_ALL = 32913;
constexpr int ID_DETECT_CANCEL = 32914;   // Esc while a search runs
constexpr int ID_CHECK_HIDDEN = 32915;
constexpr int IDS_DETECT_RUNNING = 120;   // %1: percent done
constexpr int IDS_DETECT_FOUND = 121;     // %1: the kinds found, joined
constexpr int IDS_DETECT_NONE = 122;
constexpr int IDS_DETECT_FACES = 123;     // %1: how many
constexpr int IDS_DETECT_TEXTS = 124;
constexpr int IDS_DETECT_CODES = 125;
constexpr int IDS_DETECT_CANCELLED = 126;
constexpr int IDS_DETECT_STALE = 127;
constexpr int IDS_DETECT_NO_DATA = 128;   // %1: the missing files
constexpr int IDS_CHECK_NONE = 129;
constexpr int IDS_CHECK_FOUND = 130;      // %1: how many words
// Private details and the user's word list.
constexpr int ID_DETECT_PRIVATE = 32916;
constexpr int ID_DETECT_WORDS = 32917;
constexpr int ID_DETECT_OFFER_FILL = 32918;  // the status bar's button after a search
constexpr int IDS_DETAIL_FIRST = 131;        // 131..140: each detect::Detail's name, %1: how many
constexpr int IDS_DETECT_REVERSIBLE = 141;   // %1: what was found
constexpr int IDS_WORDS_TITLE = 142;
constexpr int IDS_WORDS_PROMPT = 143;
constexpr int IDS_WORDS_SAVE_FAILED = 144;   // %1: the file
constexpr int IDS_CHECK_UNREAD = 145;        // %1: words under a reversible style, %2: unread strokes
constexpr int IDS_OFFER_FILL = 146;
constexpr int IDS_CHECK_UNREAD_ONLY = 147;   // %1: unread strokes

}  // namespace ids
