/*
 * Holds the layouts of the dialog bar, the About box and the blur level dialog as constant tables.
 * Each function builds its table on the first call and then hands out a reference to that one
 * object, so callers share it and need not free it. Controls numbered -1 can't be told apart by
 * id; those that code must reach have a number of their own.
 */
#include "resources/dialogs.h"

#include "resources/ids.h"

using namespace ids;

const DialogDef& DialogBarTemplate() {
  // The spin button starts where the combo box ends, 25 + 48 = 73, so a change to the combo box's
  // width must move it too.
  static const DialogDef def = {IDD_DIALOGBAR, "", "MS Shell Dlg", 8, 308, 16,
                                {{CtrlType::Label, -1, 4, 4, 17, 8, "表示"},
                                 {CtrlType::ComboDropDown, IDC_ZOOM_COMBO, 25, 2, 48, 30, ""},
                                 {CtrlType::Spin, IDC_ZOOM_SPIN, 73, 2, 11, 14, ""},
                                 {CtrlType::Label, -1, 88, 4, 8, 8, "%"},
                                 {CtrlType::Label, -1, 116, 4, 28, 8, "ぼかし度"},
                                 {CtrlType::EditReadOnly, IDC_BLUR_LEVEL_EDIT, 151, 2, 25, 14, ""},
                                 {CtrlType::Button, IDC_CHANGE_BLUR_LEVEL, 181, 1, 36, 14, "変更"}}};
  return def;
}

const DialogDef& AboutBoxTemplate() {
  // The home page button has the same id as the command in the help menu.
  static const DialogDef def = {IDD_ABOUTBOX, "バージョン情報", "MS UI Gothic", 9, 196, 75,
                                {{CtrlType::Icon, -1, 14, 14, 20, 20, ""},
                                 {CtrlType::Label, -1, 40, 12, 114, 8, "Velmora"},
                                 {CtrlType::Label, IDC_VERSION_LINE, 40, 24, 114, 8, "Version "},
                                 {CtrlType::Label, -1, 40, 36, 114, 8, "Copyright (C) Brindlewick"},
                                 {CtrlType::DefButton, IDOK_BUTTON, 16, 52, 50, 14, "OK"},
                                 {CtrlType::Button, ID_HOME_PAGE, 84, 52, 50, 14, "ホームページ"}}};
  return def;
}

// The slider ends where the row below it begins, 16 + 132 = 148. That row holds the edit box from
// 8 to 28, its spin button to 39 and the zero button from 40 to 48, clear of the preview at 68.
const DialogDef& BlurLevelDialogTemplate() {
  // The preview (1006) is drawn by the dialog itself; an empty label gives it
  // its place and nothing of its own to draw.
  static const DialogDef def = {IDD_BLURLEVEL, "ぼかし度", "MS Shell Dlg", 8, 245, 178,
                                {{CtrlType::DefButton, IDOK_BUTTON, 68, 152, 50, 14, "OK"},
                                 {CtrlType::Button, IDCANCEL_BUTTON, 128, 152, 50, 14, "キャンセル"},
                                 {CtrlType::Label, 1007, 12, 8, 36, 8, "ぼかし"},
                                 {CtrlType::Slider, IDC_LEVEL_SLIDER, 16, 16, 18, 132, ""},
                                 {CtrlType::Edit, IDC_LEVEL_EDIT, 8, 148, 20, 14, ""},
                                 {CtrlType::Spin, IDC_LEVEL_SPIN, 28, 148, 11, 14, ""},
                                 {CtrlType::Button, IDC_LEVEL_ZERO, 40, 148, 8, 14, "0"},
                                 {CtrlType::Label, IDC_PREVIEW, 68, 20, 148, 120, ""},
                                 {CtrlType::Label, 32841, 68, 8, 36, 8, "サンプル"}}};
  return def;
}
