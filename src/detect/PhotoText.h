#pragma once
// Text on photos: whether what the recogniser read on a tile with texture
// (a street, a wall, leaves, a table) is print or the texture itself.
#include <opencv2/core.hpp>
#include <string>

namespace detect {

// Whether the word `text`, read with `confidence` (0..1) in `box` of
// `gray` (the tile as the engine read it), is print worth a frame.
bool PhotoWordIsPrint(const cv::Mat& gray, cv::Rect box, const std::string& text, float confidence);

}  // namespace detect
