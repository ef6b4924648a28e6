#pragma once
#include <QSize>
#include <QWidget>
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

// Dialog units follow the dialog's font: x·(average character width)/4 and
// y·(character height)/8 pixels.
struct DialogUnits {
  explicit DialogUnits(const QFont& font);
  int x(int du) const;
  int y(int du) const;
  int baseX;
  int baseY;
};

// Creates the controls of `def` as children of `parent`, each placed at its
// position and tagged with its number (GetDlgItem), and returns the
// template's size in pixels.
QSize BuildDialogControls(const DialogDef& def, QWidget* parent);
