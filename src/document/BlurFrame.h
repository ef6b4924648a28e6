#pragma once
#include <cstdint>

// The kind of a frame: the rectangle itself, or the ellipse inscribed in it.
enum FrameKind : int32_t { Rectangle = 0, Ellipse = 1 };

// One frame over the picture, in image coordinates (origin at the picture's
// centre: column c of a W-wide picture is x = c - W/2). It may lie partly or
// wholly outside the picture.
struct BlurFrame {
  int32_t kind = Rectangle;  // a FrameKind
  int32_t x = 0;             // left edge
  int32_t y = 0;             // top edge
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const BlurFrame& o) const {
    return kind == o.kind && x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// A rectangle in image coordinates: the canvas extent.
struct ImageRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const ImageRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};
