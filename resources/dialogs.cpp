#include "resources/dialogs.h"

#include "resources/ids.h"

using namespace ids;

const DialogDef& DialogBarTemplate() {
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
  static const DialogDef def = {IDD_ABOUTBOX, "バージョン情報", "MS UI Gothic", 9, 196, 75,
                                {{CtrlType::Icon, -1, 14, 14, 20, 20, ""},
                                 {CtrlType::Label, -1, 40, 12, 114, 8, "Velmora"},
                                 {CtrlType::Label, IDC_VERSION_LINE, 40, 24, 114, 8, "Version "},
                                 {CtrlType::Label, -1, 40, 36, 114, 8, "Copyright (C) Brindlewick"},
                                 {CtrlType::DefButton, IDOK_BUTTON, 16, 52, 50, 14, "OK"},
                                 {CtrlType::Button, ID_HOME_PAGE, 84, 52, 50, 14, "ホームページ"}}};
  return def;
}
