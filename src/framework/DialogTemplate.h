#pragma once
#include <QSize>
#include <QWidget>

struct DialogDef;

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
