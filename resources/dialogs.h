#pragma once
#include <vector>

// Dialog templates: positions and sizes in dialog units.
enum class CtrlType { Label, ComboDropDown, Spin, Edit, EditReadOnly, Button, DefButton, Icon, Slider, Frame };

struct ControlDef {
  CtrlType type;
  int id;            // -1 for a control without a number
  int x, y, w, h;    // dialog units
  const char* text;  // UTF-8
};

struct DialogDef {
  int id;
  const char* caption;
  const char* font;
  int pointSize;
  int w, h;  // dialog units
  std::vector<ControlDef> controls;
};

// Template 310: the dialog bar under the tool bar.
const DialogDef& DialogBarTemplate();
// Template 100: the About box.
const DialogDef& AboutBoxTemplate();
// Template 313: the blur level dialog.
const DialogDef& BlurLevelDialogTemplate();
