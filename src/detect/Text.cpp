#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "detect/Detect.h"
#include "detect/DetectData.h"

namespace detect {
namespace {

constexpr int kTextEnlargeUpTo = 2560;
// Screen print of 14 px has letters 7 px high, below what the engine
// separates from noise: pictures of screen size are read enlarged by half.
// On the labelled set that found more words than twice the size (172 of
// 184 against 154, with no more false frames: the Japanese print on a
// photo came apart into pieces at twice its size) in half the time;
// enlarged by a quarter, 154; at their own size, 132. At this size a second
// reading of a quarter-size copy, for print too large for the engine's line
// finding, found no word more and took 2 of a screenshot's 5 seconds: there
// is none.
constexpr float kTextEnlarge = 1.5f;

// The picture is read in two bands of rows, each by an engine of its own
// on a core of its own. The bands overlap by this many grid pixels, so
// that a line up to this high lies whole in one of them.
constexpr int kBands = 2;
constexpr int kBandOverlap = 320;
// A band shorter than this is not worth a thread: a small picture is read
// in one piece.
constexpr int kMinBandRows = 600;

// Loading the Latin and Japanese models takes most of a second: each
// engine is made once and kept. One engine reads one band at a time.
struct Engine {
  std::mutex lock;
  bool tried = false;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

Engine& TheEngine(int band) {
  static std::array<Engine, kBands> engines;
  return engines[size_t(band)];
}

tesseract::TessBaseAPI* Ready(Engine& e) {
  if (!e.tried) {
    e.tried = true;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Its warnings go nowhere: the program has no console to show them on.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(TessdataDir().c_str(), kTextLanguages, tesseract::OEM_LSTM_ONLY) == 0) {
      // Screenshots and photos hold scattered words, not pages of
      // paragraphs: the sparse layout finds those the page layout drops.
      api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
      // By default each line read with little certainty is read again
      // inverted, for light print on dark. The engine's own thresholding
      // already reads such print (a light line on a dark bar was read the
      // same either way); the second reading found no further word of the
      // labelled set, only more false ones in photos' texture, and took
      // an eighth of a screenshot's time.
      api->SetVariable("tessedit_do_invert", "0");
      e.api = std::move(api);
    }
  }
  return e.api.get();
}

// The recogniser splits each line's small matrix products over threads
// of its own; on two cores their start and wait cost more than they gain
// (two thirds of a screenshot's time went to waiting in them). The bands
// keep the cores busy instead, each reading on one thread. The setting
// belongs to the thread that makes it: each reading thread makes it.
void OneThreadPerRecogniser() { omp_set_max_active_levels(0); }

struct BandControl {
  const Control* control;
  std::array<std::atomic<int>, kBands>* percent;  // each band's progress
  int band, bands;
};

bool CancelRequested(void* band, int) { return static_cast<const BandControl*>(band)->control->Cancelled(); }

bool ProgressMade(tesseract::ETEXT_DESC* monitor, int, int, int, int) {
  const auto* band = static_cast<const BandControl*>(monitor->cancel_this);
  (*band->percent)[size_t(band->band)].store(monitor->progress, std::memory_order_relaxed);
  // The share of the whole picture: the bands' mean.
  int sum = 0;
  for (int b = 0; b < band->bands; ++b) sum += (*band->percent)[size_t(b)].load(std::memory_order_relaxed);
  band->control->Report(float(sum) / (100.0f * float(band->bands)));
  return true;
}

// Reads rows [top, bottom) of `gray` (the picture enlarged by `scale`) and
// adds the lines whose middle lies in rows [keepFrom, keepTo) to `found`,
// in picture pixels.
void ReadBand(tesseract::TessBaseAPI* api, const cv::Mat& gray, int top, int bottom, int keepFrom, int keepTo,
              float scale, const BandControl& band, std::vector<TextLine>& found) {
  const cv::Mat rows = gray.rowRange(top, bottom);
  api->SetImage(rows.data, rows.cols, rows.rows, 1, int(rows.step));
  // The picture carries no trustworthy resolution; a screen's keeps the
  // engine's size guesses for small print sane.
  api->SetSourceResolution(96);

  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &CancelRequested;
  monitor.cancel_this = const_cast<BandControl*>(&band);
  monitor.progress_callback2 = &ProgressMade;
  const int failed = api->Recognize(&monitor);
  if (failed == 0 && !band.control->Cancelled()) {
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    const auto toPicture = [&](int left, int upper, int right, int lower, float& x, float& y, float& w, float& h) {
      x = float(left) / scale;
      y = float(top + upper) / scale;
      w = float(right - left) / scale;
      h = float(lower - upper) / scale;
    };
    TextLine line;
    const auto flush = [&] {
      if (!line.words.empty()) {
        float left = 1e30f, upper = 1e30f, right = -1e30f, lower = -1e30f;
        for (const Word& w : line.words) {
          left = std::min(left, w.x);
          upper = std::min(upper, w.y);
          right = std::max(right, w.x + w.width);
          lower = std::max(lower, w.y + w.height);
        }
        line.x = left;
        line.y = upper;
        line.width = right - left;
        line.height = lower - upper;
        const float middle = (upper + lower) / 2 * scale;
        if (middle >= float(keepFrom) && middle < float(keepTo)) found.push_back(std::move(line));
      }
      line = TextLine{};
    };
    if (it) {
      do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) flush();
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !it->Empty(tesseract::RIL_WORD)) {
          Word word;
          const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
          word.text = text ? text.get() : "";
          bool blank = true;
          for (char c : word.text) blank = blank && (c == ' ' || c == '\n');
          int left = 0, upper = 0, right = 0, lower = 0;
          if (!blank && it->BoundingBox(tesseract::RIL_WORD, &left, &upper, &right, &lower)) {
            word.confidence = it->Confidence(tesseract::RIL_WORD) / 100.0f;
            toPicture(left, upper, right, lower, word.x, word.y, word.width, word.height);
            line.words.push_back(std::move(word));
          }
        }
        if (line.words.empty() || it->Empty(tesseract::RIL_SYMBOL)) continue;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        int left = 0, upper = 0, right = 0, lower = 0;
        if (!text || !it->BoundingBox(tesseract::RIL_SYMBOL, &left, &upper, &right, &lower)) continue;
        Glyph glyph;
        glyph.text = text.get();
        toPicture(left, upper, right, lower, glyph.x, glyph.y, glyph.width, glyph.height);
        line.words.back().glyphs.push_back(std::move(glyph));
      } while (it->Next(tesseract::RIL_SYMBOL));
      flush();
    }
  }
  // The engine keeps no copy of the picture; it must not keep a pointer
  // to this one either.
  api->Clear();
}

}  // namespace

std::vector<TextLine> ReadText(const PictureView& picture, const Control& control) {
  std::vector<TextLine> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  // A photo of camera size holds its print larger than a screen.
  const int longSide = std::max(picture.width, picture.height);
  const float scale = longSide <= kTextEnlargeUpTo ? kTextEnlarge : 1.0f;
  if (scale != 1.0f) cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_CUBIC);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = cores >= 2 && gray.rows >= 2 * kMinBandRows ? kBands : 1;
  std::array<std::atomic<int>, kBands> percent{};
  std::array<std::vector<TextLine>, kBands> lines;
  const auto read = [&](int band) {
    OneThreadPerRecogniser();
    Engine& engine = TheEngine(band);
    std::lock_guard<std::mutex> hold(engine.lock);
    tesseract::TessBaseAPI* api = Ready(engine);
    if (!api || control.Cancelled()) return;
    // Band b keeps the lines whose middle lies in its own share of rows;
    // it reads half the overlap beyond that share on either side.
    const int share = (gray.rows + bands - 1) / bands;
    const int keepFrom = band * share, keepTo = std::min(gray.rows, keepFrom + share);
    const int top = std::max(0, keepFrom - kBandOverlap / 2);
    const int bottom = std::min(gray.rows, keepTo + kBandOverlap / 2);
    const BandControl bc{&control, &percent, band, bands};
    ReadBand(api, gray, top, bottom, bands == 1 ? 0 : keepFrom, bands == 1 ? gray.rows : keepTo, scale, bc,
             lines[size_t(band)]);
  };
  std::thread other;
  if (bands > 1) other = std::thread(read, 1);
  read(0);
  if (other.joinable()) other.join();
  for (int b = 0; b < bands; ++b) {
    for (TextLine& l : lines[size_t(b)]) found.push_back(std::move(l));
  }
  control.Report(1.0f);
  return found;
}

std::vector<Box> FindText(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  for (const TextLine& line : ReadText(picture, control)) {
    // A line's words go out together: a word read with little certainty
    // beside one read surely is part of the same line of text.
    float surest = 0;
    for (const Word& w : line.words) surest = std::max(surest, w.confidence);
    for (const Word& w : line.words) {
      Box box;
      box.kind = Kind::Text;
      box.x = w.x;
      box.y = w.y;
      box.width = w.width;
      box.height = w.height;
      box.confidence = w.confidence;
      if (surest >= kTextMinConfidence && w.confidence >= kTextLineConfidence) {
        box.confidence = std::max(w.confidence, kTextMinConfidence);
      }
      found.push_back(box);
    }
  }
  return found;
}

}  // namespace detect
