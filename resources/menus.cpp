/*
 * Builds the program's menus, key bindings and tool bar orders as plain tables that tie a command
 * id to a label, a key, a picture or a position. Every accessor fills a function-local static on
 * its first call and returns a const reference to it, so the reference stays valid and later calls
 * cost nothing. The same ids key the prompts and tips in resources/strings.cpp, so a new command
 * usually needs an entry in both places.
 */
#include "resources/menus.h"

#include "resources/ids.h"

using namespace ids;

// The 検出 menu goes between 編集 and ヘルプ.
static std::vector<PopupDef> WithDetectMenu(std::vector<PopupDef> menu);

const std::vector<PopupDef>& MainMenu() {
  // The literal holds three pop-ups and passes once through WithDetectMenu, so the stored bar has
  // four: ファイル, 編集, 検出, ヘルプ. Key names after "\t" are label text; the bindings live in
  // MainAccelerators, and changing a key means editing both.
  static const std::vector<PopupDef> menu = WithDetectMenu({
      {"ファイル(&F)",
       {{ID_FILE_OPEN, "開く(&O)...\tCtrl+O"},
        {ID_FILE_SAVE_AS, "名前を付けて保存(&A)..."},
        {0, nullptr},
        {ID_APP_EXIT, "アプリケーションの終了(&X)"}}},
      {"編集(&E)",
       {{ID_EDIT_UNDO, "元に戻す(&U)\tCtrl+Z"},
        {ID_EDIT_REDO, "やり直す(&R)\tCtrl+Y"},
        {0, nullptr},
        {ID_EDIT_COPY, "コピー(&C)\tCtrl+C"},
        {ID_EDIT_PASTE, "貼り付け(&P)\tCtrl+V"},
        {0, nullptr},
        {ID_MODE_RECTANGLE, "四角形モード"},
        {ID_MODE_ELLIPSE, "楕円モード"},
        {0, nullptr},
        {ID_DELETE_ALL_FRAMES, "枠を全部消す(&D)"},
        {0, nullptr},
        {ID_BLUR_INSIDE, "枠の中をぼかす"},
        {ID_BLUR_OUTSIDE, "枠の外をぼかす"},
        {0, nullptr},
        {ID_HIDE_BLUR, "ぼかしで隠す(&B)"},
        {ID_HIDE_MOSAIC, "モザイクで隠す(&M)"},
        {ID_HIDE_FILL, "塗りつぶしで隠す(&F)"},
        {ID_HIDE_SURROUNDINGS, "周りの色でうめて隠す(&S)"},
        {ID_FILL_COLOR, "塗りつぶしの色(&L)..."}}},
      {"ヘルプ(&H)", {{ID_HOME_PAGE, "ホームページ(&H)"}, {ID_APP_ABOUT, "バージョン情報(&A)..."}}},
  });
  return menu;
}

const PopupDef& FrameContextMenu() {
  static const PopupDef menu = {"",
                                {{ID_FRAME_TO_RECTANGLE, "四角形に変更"},
                                 {ID_FRAME_TO_ELLIPSE, "楕円に変更"},
                                 {ID_FRAME_DELETE, "この枠を消す"},
                                 {0, nullptr},
                                 {ID_DELETE_ALL_FRAMES, "枠を全部消す"},
                                 {0, nullptr},
                                 {ID_CONTEXT_CANCEL, "キャンセル"}}};
  return menu;
}

const std::vector<AcceleratorDef>& MainAccelerators() {
  // Several keys may share one id, as Ctrl+C and Ctrl+Insert both copy. Ctrl+Equal doubles
  // Ctrl+Plus because plus is the shifted equals key on many layouts.
  static const std::vector<AcceleratorDef> keys = {
      {QKeySequence(Qt::CTRL | Qt::Key_C), ID_EDIT_COPY},
      {QKeySequence(Qt::CTRL | Qt::Key_Insert), ID_EDIT_COPY},
      {QKeySequence(Qt::CTRL | Qt::Key_V), ID_EDIT_PASTE},
      {QKeySequence(Qt::SHIFT | Qt::Key_Insert), ID_EDIT_PASTE},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), ID_EDIT_UNDO},
      {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
      {QKeySequence(Qt::CTRL | Qt::Key_Y), ID_EDIT_REDO},
      {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
      {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
      // Keys Linux users reach for, beside the ones above.
      {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE_AS},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ID_FILE_SAVE_AS},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), ID_APP_EXIT},
      {QKeySequence(Qt::Key_Delete), ID_DELETE_LAST_FRAME},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), ID_ZOOM_IN},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), ID_ZOOM_IN},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), ID_ZOOM_OUT},
      {QKeySequence(Qt::CTRL | Qt::Key_0), ID_ZOOM_ACTUAL},
  };
  return keys;
}

const std::vector<int>& MainToolBar() {
  // The ten non-zero ids follow the order of the ten cells make_icons.cpp draws into toolbar.png,
  // where separators take no cell: ID_EDIT_UNDO is entry 3 here but cell 2 there. Reorder both
  // together.
  static const std::vector<int> buttons = {
      ID_FILE_OPEN, ID_FILE_SAVE_AS, 0, ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_COPY,
      ID_EDIT_PASTE, 0, ID_MODE_RECTANGLE, ID_MODE_ELLIPSE, 0, ID_BLUR_INSIDE, ID_BLUR_OUTSIDE};
  return buttons;
}

const std::vector<int>& StyleToolBar() {
  // Same order as styles 0 to 3 in make_icons.cpp's StyleSample, which become the cells of
  // styles.png.
  static const std::vector<int> buttons = {ID_HIDE_BLUR, ID_HIDE_MOSAIC, ID_HIDE_FILL, ID_HIDE_SURROUNDINGS};
  return buttons;
}

// Finding what to hide.
static std::vector<PopupDef> WithDetectMenu(std::vector<PopupDef> menu) {
  const PopupDef detect = {"検出(&S)",
                           {{ID_DETECT_FACES, "顔を探す(&F)"},
                            {ID_DETECT_TEXT, "文字を探す(&T)"},
                            {ID_DETECT_CODES, "コード（QR・バーコード）を探す(&Q)"},
                            {0, nullptr},
                            {ID_DETECT_PRIVATE, "個人情報を探す(&P)"},
                            {ID_DETECT_ALL, "すべて探す(&A)"},
                            {0, nullptr},
                            {ID_CHECK_HIDDEN, "隠し具合を確かめる(&C)"},
                            {0, nullptr},
                            {ID_DETECT_WORDS, "隠す言葉(&W)..."}}};
  // Inserting before the last pop-up puts 検出 at index 2 of the three passed in, which relies on
  // ヘルプ staying last. An empty vector has no position before its end, hence the separate case.
  menu.insert(menu.empty() ? menu.end() : menu.end() - 1, detect);
  return menu;
}

const std::vector<AcceleratorDef>& DetectAccelerators() {
  // No menu or tool bar table here lists this command.
  static const std::vector<AcceleratorDef> keys = {{QKeySequence(Qt::Key_Escape), ID_DETECT_CANCEL}};
  return keys;
}

const std::vector<ToolButtonDef>& DetectToolBar() {
  // Pictures are tied to buttons by name rather than by strip position, so these entries can be
  // reordered without redrawing anything.
  static const std::vector<ToolButtonDef> buttons = {{ID_DETECT_PRIVATE, "detect-private"},
                                                               {ID_DETECT_ALL, "detect-all"}};
  return buttons;
}
