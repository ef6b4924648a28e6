#pragma once
#include <QKeySequence>
#include <vector>

// Menu and accelerator tables. An item with id 0 is a separator.
struct MenuItemDef {
  int id;
  const char* text;  // UTF-8; "\t" separates the shown key
};
struct PopupDef {
  const char* text;
  std::vector<MenuItemDef> items;
};

// Menu 128: the main menu bar.
const std::vector<PopupDef>& MainMenu();
// Menu 314: the frame context menu (one pop-up).
const PopupDef& FrameContextMenu();

struct AcceleratorDef {
  QKeySequence key;
  int id;
};
// Accelerators 128.
const std::vector<AcceleratorDef>& MainAccelerators();

// Tool bar 128: command ids in order, 0 for a separator.
const std::vector<int>& MainToolBar();

// The hiding styles' buttons, after the tool bar's own, pictured by a strip
// of their own.
const std::vector<int>& StyleToolBar();

// Finding what to hide: Esc stops a search; the tool bar's own buttons,
// after the main ones, each with its own picture.
const std::vector<AcceleratorDef>& DetectAccelerators();
struct ToolButtonDef {
  int id;
  const char* picture;  // :/icons/<picture>.png, and <picture>@2x.png
};
const std::vector<ToolButtonDef>& DetectToolBar();
