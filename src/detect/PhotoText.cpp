#include "detect/PhotoText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "detect/TextPrivate.h"

namespace detect {
namespace {

// From this confidence on a word on a photo is taken as print without a
// look at its strokes.
constexpr float kSureOfGlyphs = 0.9f;
// Below this no word on a photo is print. On photos of signs and
// documents 9 of 355 words the recogniser read on them came out under it,
// against 1 664 of 2 268 "words" read into the texture around them.
constexpr float kPhotoMinConfidence = 0.7f;
// Words of one or two characters, and of up to three kana, are what
// paving, leaves and brick read as most often ("i", "we", "に", "デン"):
// on photos they need this much more certainty. Short words of a printed
// line lose little by it: the line's frame reaches over them from the
// word before.
constexpr float kShortWordConfidence = 0.88f;
constexpr float kKanaWordConfidence = 0.95f;
// Print lower than this many grid pixels cannot be read on a photo;
// what the engine reads there is grain.
constexpr int kLowestPrint = 8;

// A screen's background is one colour, exactly, around its print (JPEG
// keeps a flat block flat); a photo's, even one so smooth that much of it
// reads as flat, changes from pixel to pixel.
constexpr double kScreenBackground = 0.3;

struct Characters {
  size_t real = 0;  // letters, digits, kana and kanji
  size_t kana = 0;
};

// Counts the characters of a UTF-8 word that are letters or digits of any
// script: dashes, bars, the long-vowel mark and other signs are what a
// photo's lines and edges read as.
Characters Count(const std::string& text) {
  Characters c;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    const bool kana = (cp >= 0x3041 && cp <= 0x309F) || (cp >= 0x30A1 && cp <= 0x30FA) || (cp >= 0xFF66 && cp <= 0xFF9D);
    const bool real = (cp < 0x80 && std::isalnum(int(cp))) || (cp >= 0xC0 && cp < 0x2000 && cp != 0xD7 && cp != 0xF7) ||
                      kana || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xFF10 && cp <= 0xFF19) ||
                      (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A);
    c.real += real;
    c.kana += kana;
  }
  return c;
}

// Whether `box` of `gray` holds a row of glyphs: pieces of ink (the
// lesser of the two sides of a threshold of the box) of a glyph's size
// for the box, most of them standing on one line, enough of them for the
// characters read, and not many more. The recogniser reads "words" into
// photos' texture, and their pieces are of every size and stand anywhere.
bool RowOfGlyphs(const cv::Mat& gray, cv::Rect box, size_t chars) {
  cv::Mat bin;
  cv::threshold(gray(box), bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (cv::countNonZero(bin) * 2 > int(bin.total())) cv::bitwise_not(bin, bin);
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(bin, labels, stats, centroids, 8, CV_32S);
  const float height = float(box.height);
  std::vector<int> bottoms;
  for (int i = 1; i < n; ++i) {
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (float(h) < 0.3f * height || float(w) > 1.5f * height || stats.at<int>(i, cv::CC_STAT_AREA) < 4) continue;
    bottoms.push_back(stats.at<int>(i, cv::CC_STAT_TOP) + h);
  }
  const size_t needed = std::max<size_t>(1, std::min<size_t>(chars, 3 + chars / 4) / 2);
  if (bottoms.size() < needed) return false;
  std::nth_element(bottoms.begin(), bottoms.begin() + std::ptrdiff_t(bottoms.size() / 2), bottoms.end());
  const int baseline = bottoms[bottoms.size() / 2];
  size_t standing = 0;
  for (int b : bottoms) standing += std::abs(b - baseline) <= int(0.2f * height) + 1;
  // Leaves and grass break into many more pieces than the word has
  // characters; a glyph broken by blur or a threshold, into two at most.
  if (bottoms.size() > 2 * chars + 2) return false;
  return standing >= needed && float(standing) >= 0.5f * float(bottoms.size());
}

}  // namespace

bool PhotoWordIsPrint(const cv::Mat& gray, cv::Rect box, const std::string& text, float confidence) {
  box &= cv::Rect(0, 0, gray.cols, gray.rows);
  if (box.height < kLowestPrint || box.width < 2) return false;
  const Characters chars = Count(text);
  if (chars.real == 0) return false;
  // What people hide is seldom in a dictionary, and the recogniser is
  // unsure of exactly the numbers and addresses: those keep the look at
  // their strokes, whatever the certainty.
  if (confidence < kPhotoMinConfidence && !LooksPrivate(text)) return false;
  if (chars.real <= 2 && confidence < kShortWordConfidence) return false;
  if (chars.kana == chars.real && chars.real <= 3 && confidence < kKanaWordConfidence) return false;
  if (confidence >= kSureOfGlyphs) return true;
  size_t all = 0;
  for (char c : text) all += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return RowOfGlyphs(gray, box, all);
}

bool ScreenAround(const cv::Mat& gray, cv::Rect box, int spread) {
  const int m = std::max(4, box.height);
  const cv::Rect around = cv::Rect(box.x - m, box.y - m, box.width + 2 * m, box.height + 2 * m) &
                          cv::Rect(0, 0, gray.cols, gray.rows);
  if (around.empty()) return true;
  int counts[256] = {};
  const cv::Mat part = gray(around);
  for (int r = 0; r < part.rows; ++r) {
    const uint8_t* row = part.ptr<uint8_t>(r);
    for (int c = 0; c < part.cols; ++c) ++counts[row[c]];
  }
  int most = 0;
  for (int v = 0; v < 256; ++v) {
    int near = 0;
    for (int u = std::max(0, v - spread); u <= std::min(255, v + spread); ++u) near += counts[u];
    most = std::max(most, near);
  }
  return most >= int(kScreenBackground * double(around.area()));
}

bool InLineOfPrint(const std::vector<Word>& words, const Word& word) {
  if (word.strokes) return true;
  float upper = 1e30f, lower = -1e30f, tallest = 0;
  for (const Word& w : words) {
    if (!w.strokes) continue;
    upper = std::min(upper, w.y);
    lower = std::max(lower, w.y + w.height);
    tallest = std::max(tallest, w.height);
  }
  // A line of nothing but texture: its box is what it is.
  if (tallest == 0) return true;
  const float middle = word.y + word.height / 2;
  return word.height <= 1.5f * tallest && middle >= upper && middle <= lower;
}

}  // namespace detect
