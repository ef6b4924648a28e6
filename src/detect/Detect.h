#pragma once
// Finding what a user may want to hide: faces, text and machine-readable
// codes. Plain functions from a picture to boxes; nothing here knows the
// document, the history or any widget, and nothing here uses Qt.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace detect {

enum class Kind : int { Face = 0, Text = 1, Code = 2, Private = 3, Strokes = 4 };

// One thing found. The box is in the pixel grid the detector worked on,
// which is the picture's own grid scaled by `scale` (grid pixels per picture
// pixel; 1 when the detector read the picture as it is). Callers map it
// back; keeping the grid lets them round outwards once, in one place.
struct Box {
  Kind kind = Kind::Face;
  float x = 0, y = 0, width = 0, height = 0;
  float scale = 1.0f;
  float confidence = 0;  // 0..1, the detector's own measure
  // Kind::Private: which detect::Detail it is, and whether this box is a
  // further line of the detail in the box before it (so it counts once).
  int detail = 0;
  bool continued = false;
};

// The picture as the program keeps it: 32 bits per pixel in memory order
// B, G, R, unused; `stride` bytes from one row to the next.
struct PictureView {
  const uint8_t* bgrx = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
};

// What a long search reads and tells while it runs, on its own thread:
// `cancel` is polled as often as the libraries allow (set, the search
// returns early with what it has, which the caller throws away);
// `progress` gets 0..1 within this detector's own work, possibly from
// several of the detector's threads at once.
struct Control {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(float)> progress;
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  void Report(float done) const {
    if (progress) progress(done);
  }
};

// Frontal faces, upright or leaning, and faces in profile looking either
// way. Runs on a copy whose long side is at most kFaceLongSide, so its
// boxes carry that scale.
constexpr int kFaceLongSide = 4000;
std::vector<Box> FindFaces(const PictureView& picture, const Control& control = {});

// Words, Latin and Japanese, each with the recogniser's confidence. The
// recogniser also reads "words" into the texture of photos (foliage, brick,
// fabric), mostly with low confidence: words under kTextMinConfidence are
// no text worth a frame (the threshold measured on bench/detect_quality's set).
constexpr float kTextMinConfidence = 0.50f;
// A word read with less certainty on a line where another word passes
// kTextMinConfidence is part of that line's text, from this confidence on:
// its box carries kTextMinConfidence. Japanese print on photos came out as
// lines of sure words with unsure pieces between them (179 of 184 words
// found instead of 172 on the labelled set, 3 false frames more in 80 MP).
constexpr float kTextLineConfidence = 0.30f;
// One box per word worth a frame and per unsure word beside one (boxes
// under kTextMinConfidence are for callers that weigh them), in picture
// pixels (scale 1). Built on ReadText.
std::vector<Box> FindText(const PictureView& picture, const Control& control = {});

// What the recogniser read, for callers that look inside the words (the
// private details are matched over it). Boxes are in picture pixels.
struct Glyph {
  std::string text;  // one recognised character, UTF-8
  float x = 0, y = 0, width = 0, height = 0;
};
struct Word {
  std::string text;  // UTF-8
  float x = 0, y = 0, width = 0, height = 0;
  float confidence = 0;  // 0..1
  // False where the box holds no row of glyph-like strokes: a photo's
  // texture (paving, leaves) read as a "word". FindText frames no such word.
  bool strokes = true;
  std::vector<Glyph> glyphs;
};
struct TextLine {
  std::vector<Word> words;
  // Covers every word's ink, from the first glyph to the last.
  float x = 0, y = 0, width = 0, height = 0;
};
// Every line read, before any confidence filtering: a caller that looks for
// private details keeps words the recogniser was unsure of.
std::vector<TextLine> ReadText(const PictureView& picture, const Control& control = {});

#ifdef VELMORA_SEARCH_HOLD
// Test builds only: called on the thread of each of the recogniser's
// readings before it starts, so a test can hold the reading open (as the
// recogniser's page layout, which looks at no stop request, does) as long
// as it likes.
extern std::function<void()> holdTextReading;
#endif

// QR codes, Data Matrix, Aztec, PDF417 and the linear barcodes, at any
// rotation.
std::vector<Box> FindCodes(const PictureView& picture, const Control& control = {});

// Whether the data each detector needs is where it looks for it (the
// trained cascades, the language data); empty when all is there, else
// what is missing, for a message.
std::string MissingData();

}  // namespace detect
