#pragma once
#include <memory>
#include <vector>

#include "document/BitmapHolder.h"
#include "document/BlurFrame.h"

// One state of the user's work on a picture: the current state and every
// history entry alike. Copies share the picture and own their frame list.
class CUndoItem {
 public:
  CUndoItem() = default;
  CUndoItem(const CUndoItem&) = default;
  CUndoItem& operator=(const CUndoItem&) = default;
  virtual ~CUndoItem() = default;

  int32_t saved = 0;                       // this state is the one last loaded or saved
  std::shared_ptr<CBitmapHolder> image;    // the picture, shared
  std::vector<BlurFrame> frames;           // stacking order: the last is topmost
  ImageRect extent;                        // picture and frames; only grows
  int32_t blurLevel = 0;                   // blur radius in pixels
  int32_t newFrameKind = Rectangle;        // kind of frames made by dragging
  int32_t blurInside = 1;                  // 1: blur inside the frames; 0: outside
  int32_t hideStyle = 0;                   // a HideStyle: how the hidden area is drawn
  uint32_t fillColor = 0xFF000000;         // 0xAARRGGBB: the solid fill, and the fill where nothing surrounds
  int32_t changeKind = 5;                  // kind of the change last recorded
  float zoom = 100.0f;                     // the view's zoom when recorded
  int32_t scrollX = 0;                     // the view's scroll position when recorded
  int32_t scrollY = 0;
};

// How the hidden area (inside or outside the frames) is drawn. Only the fill
// and the fill from the surroundings carry nothing of what was under it.
enum HideStyle : int32_t { kHideBlur = 0, kHideMosaic = 1, kHideFill = 2, kHideSurroundings = 3 };

// Change kinds passed to RecordChange.
enum ChangeKind : int { kChangeFirst = 0, kChangeBlurLevel = 4, kChangeEdit = 5 };
