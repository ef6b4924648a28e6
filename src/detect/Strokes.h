#pragma once
// Text-like strokes: rows of small shapes of one height, side by side, the
// way letters stand, whether or not anything can read them. What the hiding
// check marks where the reader found no word: a blur over such strokes may
// still be read back by someone who guesses the font.
#include <vector>

#include "detect/Detect.h"

namespace detect {

// One box (kind Kind::Strokes, picture pixels) per row of at least
// kStrokeRowShapes letter-like shapes, dark on light or light on dark.
constexpr int kStrokeRowShapes = 3;
std::vector<Box> FindTextLikeStrokes(const PictureView& picture, const Control& control = {});

}  // namespace detect
