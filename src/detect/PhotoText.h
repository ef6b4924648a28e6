#pragma once
// Text on photos: whether what the recogniser read on a tile with texture
// (a street, a wall, leaves, a table) is print or the texture itself.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detect/Detect.h"

namespace detect {

// Whether the word `text`, read with `confidence` (0..1) in `box` of
// `gray` (the tile as the engine read it), is print worth a frame.
bool PhotoWordIsPrint(const cv::Mat& gray, cv::Rect box, const std::string& text, float confidence);

// Whether the neighbourhood of `box` in `gray` is a screen's: one colour
// behind the print (within `spread` grey levels: a JPEG's noise). A tile
// that looks flat may be a smooth photo.
bool ScreenAround(const cv::Mat& gray, cv::Rect box, int spread = 0);

// Whether `word` of a line's `words` belongs in the line's box: the
// texture read as "words" beside print on a photo (a tall box over leaves
// or a wall) stretches no line; a word on the print's band does, however
// unsure (a short word at the line's end).
bool InLineOfPrint(const std::vector<Word>& words, const Word& word);

}  // namespace detect
