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

// The picture is read in two bands of rows, each by an engine of its own
// on a core of its own. The bands overlap by this many grid pixels, so
// that a line up to this high lies whole in one of them.
constexpr int kBands = 2;
constexpr int kBandOverlap = 320;
// A band shorter than this is not worth a thread: a small picture is read
// in one piece.
constexpr int kMinBandRows = 600;
// Print whose letters stand more than about a hundred grid pixels high is
// broken up by the engine's line finding (words of 72 to 120 px, read at
// twice their size, were lost): a copy at this fraction of the grid is
// read too, for the large print only.
constexpr float kLargePrintScale = 0.25f;
// A word found in that copy and mostly covered by one of the grid's is the
// same word.
constexpr float kSameWord = 0.5f;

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
  if (band->bands == 0) return true;  // a reading that tells no progress
  (*band->percent)[size_t(band->band)].store(monitor->progress, std::memory_order_relaxed);
  // The share of the whole picture: the bands' mean.
  int sum = 0;
  for (int b = 0; b < band->bands; ++b) sum += (*band->percent)[size_t(b)].load(std::memory_order_relaxed);
  band->control->Report(float(sum) / (100.0f * float(band->bands)));
  return true;
}

// Reads rows [top, bottom) of `gray` and adds the words whose middle lies
// in rows [keepFrom, keepTo) to `found`.
void ReadBand(tesseract::TessBaseAPI* api, const cv::Mat& gray, int top, int bottom, int keepFrom, int keepTo,
              float scale, const BandControl& band, std::vector<Box>& found) {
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
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        bool blank = true;
        for (const char* c = text.get(); c && *c; ++c) blank = blank && (*c == ' ' || *c == '\n');
        if (blank) continue;
        const float confidence = it->Confidence(tesseract::RIL_WORD) / 100.0f;
        int left = 0, upper = 0, right = 0, lower = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &upper, &right, &lower)) continue;
        const int middle = top + (upper + lower) / 2;
        if (middle < keepFrom || middle >= keepTo) continue;
        Box box;
        box.kind = Kind::Text;
        box.x = float(left);
        box.y = float(top + upper);
        box.width = float(right - left);
        box.height = float(lower - upper);
        box.confidence = confidence;
        box.scale = scale;
        found.push_back(box);
      } while (it->Next(tesseract::RIL_WORD));
    }
  }
  // The engine keeps no copy of the picture; it must not keep a pointer
  // to this one either.
  api->Clear();
}

}  // namespace

std::vector<Box> FindText(const PictureView& picture, const Control& control) {
  std::vector<Box> found;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return found;

  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  cv::Mat gray;
  cv::cvtColor(source, gray, cv::COLOR_BGRA2GRAY);
  // Screen print of 14 px has letters 7 px high, below what the engine
  // separates from noise: pictures of screen size are read at twice their
  // size. A photo of camera size holds its print larger.
  const int longSide = std::max(picture.width, picture.height);
  const float scale = longSide <= kTextEnlargeUpTo ? 2.0f : 1.0f;
  if (scale != 1.0f) cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_CUBIC);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = cores >= 2 && gray.rows >= 2 * kMinBandRows ? kBands : 1;
  std::array<std::atomic<int>, kBands> percent{};
  std::array<std::vector<Box>, kBands> words;
  std::vector<Box> large;
  const auto read = [&](int band) {
    OneThreadPerRecogniser();
    Engine& engine = TheEngine(band);
    std::lock_guard<std::mutex> hold(engine.lock);
    tesseract::TessBaseAPI* api = Ready(engine);
    if (!api || control.Cancelled()) return;
    // Band b keeps the words whose middle lies in its own share of rows;
    // it reads half the overlap beyond that share on either side.
    const int share = (gray.rows + bands - 1) / bands;
    const int keepFrom = band * share, keepTo = std::min(gray.rows, keepFrom + share);
    const int top = std::max(0, keepFrom - kBandOverlap / 2);
    const int bottom = std::min(gray.rows, keepTo + kBandOverlap / 2);
    const BandControl bc{&control, &percent, band, bands};
    ReadBand(api, gray, top, bottom, bands == 1 ? 0 : keepFrom, bands == 1 ? gray.rows : keepTo, scale, bc,
             words[size_t(band)]);
    // The first band's thread also reads the copy for large print, while
    // the other band may still be read.
    if (band == 0 && !control.Cancelled()) {
      cv::Mat small;
      cv::resize(gray, small, cv::Size(), kLargePrintScale, kLargePrintScale, cv::INTER_AREA);
      if (small.rows >= 16 && small.cols >= 16) {
        std::array<std::atomic<int>, kBands> none{};
        const BandControl quiet{&control, &none, 0, 0};
        ReadBand(api, small, 0, small.rows, 0, small.rows, scale * kLargePrintScale, quiet, large);
      }
    }
  };
  std::thread other;
  if (bands > 1) other = std::thread(read, 1);
  read(0);
  if (other.joinable()) other.join();
  for (int b = 0; b < bands; ++b) found.insert(found.end(), words[size_t(b)].begin(), words[size_t(b)].end());
  const size_t inGrid = found.size();
  for (const Box& w : large) {
    const float k = scale / w.scale;
    const float x0 = w.x * k, y0 = w.y * k, x1 = x0 + w.width * k, y1 = y0 + w.height * k;
    bool known = false;
    for (size_t i = 0; i < inGrid && !known; ++i) {
      const Box& o = found[i];
      const float ix = std::min(x1, o.x + o.width) - std::max(x0, o.x);
      const float iy = std::min(y1, o.y + o.height) - std::max(y0, o.y);
      known = ix > 0 && iy > 0 && ix * iy > kSameWord * (x1 - x0) * (y1 - y0);
    }
    if (!known) found.push_back(w);
  }
  control.Report(1.0f);
  return found;
}

}  // namespace detect
