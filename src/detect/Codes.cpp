// The 1.x headers say at every build that results' text will become UTF-8;
// nothing here reads the text.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>

#include "detect/Detect.h"

namespace detect {
namespace {

using F = ZXing::BarcodeFormat;

// The library renamed its reading options and results in 2.2 (the old names
// warn there and are gone in 3); the results are only ever held by `auto`.
#if ZXING_VERSION_MAJOR > 2 || (ZXING_VERSION_MAJOR == 2 && ZXING_VERSION_MINOR >= 2)
using ReaderOptions = ZXing::ReaderOptions;
#else
using ReaderOptions = ZXing::DecodeHints;
#endif

// All linear symbologies: `AllLinear` where the library has it (its older
// name warns there), `LinearCodes` before. Chosen by what the enumeration
// holds, so neither name is looked at where it would warn.
template <typename E, typename = void>
struct AllLinear {
  static E Get() { return E::LinearCodes; }
};
template <typename E>
struct AllLinear<E, std::void_t<decltype(E::AllLinear)>> {
  static E Get() { return E::AllLinear; }
};
ZXing::BarcodeFormats LinearFormats() { return ZXing::BarcodeFormats(AllLinear<F>::Get()); }

// Whether a result is a linear code, from its symbology identifier (the
// letter after "]"), which names the symbology the same way in every
// version of the library whatever its enumeration's values are.
bool IsLinearSymbology(char id) { return id != 0 && std::strchr("ACEFGIeX", id) != nullptr; }

// The long side of the copy the candidate regions are looked for on.
constexpr int kLocateLongSide = 2000;
// At most this many candidate regions are read, the largest first: a
// photo's texture makes many, a code makes one of the larger.
constexpr size_t kMaxCandidates = 48;
// A region read on its own is cut with this much of its size around it,
// and at least kCandidateMinMargin pixels: the code's quiet zone, what the
// region missed of its edge, and the room the readers' search for the
// symbol's outline needs (an Aztec code cut with a quarter of its size
// around it was not read, with half of it was).
constexpr double kCandidateMargin = 0.5;
constexpr double kCandidateMinMargin = 24;
// A cut larger than this is read at this size: its modules stay readable
// and its time bounded.
constexpr int kCandidateMaxSide = 1200;
// A region smaller than this is read enlarged to this size, up to
// kMaxEnlarge times: turning a symbol of 2-pixel modules level blurs them
// past reading (a Data Matrix at 12 degrees was read where its cut started
// at a whole pixel and not where it started half a pixel away; enlarged
// three times it was read from every start tried).
constexpr double kSmallRegionSide = 120;
constexpr double kMaxEnlarge = 3;
// A region that looks like a code fills at least this share of the
// rectangle around it. A code on a photo joins the texture beside its
// quiet zone into its region (a PDF417 symbol's region filled 0.51).
constexpr double kMinFilledShare = 0.45;

// The reader has no way to be stopped: a picture tiled with QR finder
// patterns (a sheet of labels, a checkerboard) keeps one call busy for
// minutes. So the reading runs in child processes, which a stop ends at
// once; a child whose one read takes longer than this is ended too and
// the reading goes on from the next read, so no picture holds the search
// for long. Codes that take this long to read are no codes a screenshot
// or a photo holds.
constexpr auto kReadBudget = std::chrono::seconds(20);
// How often the waiting side looks at the stop request.
constexpr int kPollMs = 20;
// Rows of the picture made gray (and smaller) at a time, between looks at
// the stop request.
constexpr int kBandRows = 512;

// Along a linear code's scan line, the share of the line's profile that a
// row must repeat (correlation) to belong to the bars.
constexpr double kBarRowMatch = 0.7;
// The digits printed with a linear code: a band of ink starting at most
// this share of the bars' height past their end (EAN digits start at the
// bars, a Code 128 label's text a little below), at most kDigitsMaxShare
// of their height tall, reaching at most kDigitsReach of the bars' length
// beyond their ends (the EAN-13 leading digit stands in the quiet zone).
constexpr double kDigitsMaxGap = 0.2;
constexpr double kDigitsMaxShare = 0.4;
constexpr double kDigitsReach = 0.1;

struct Found {
  bool linear = false;
  cv::Point2f corners[4];  // top left, top right, bottom right, bottom left, in picture pixels
  cv::Rect2f box;          // in picture pixels
};

cv::Rect2f BoundsOf(const cv::Point2f* p, int n) {
  float left = 1e30f, right = -1e30f, top = 1e30f, bottom = -1e30f;
  for (int i = 0; i < n; ++i) {
    left = std::min(left, p[i].x);
    right = std::max(right, p[i].x);
    top = std::min(top, p[i].y);
    bottom = std::max(bottom, p[i].y);
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// Bilinear sample of `gray` at (x, y), the edge repeated beyond it.
float Sample(const cv::Mat& gray, float x, float y) {
  x = std::clamp(x, 0.0f, float(gray.cols - 1));
  y = std::clamp(y, 0.0f, float(gray.rows - 1));
  const int x0 = std::min(int(x), gray.cols - 2 < 0 ? 0 : gray.cols - 2);
  const int y0 = std::min(int(y), gray.rows - 2 < 0 ? 0 : gray.rows - 2);
  const int x1 = std::min(x0 + 1, gray.cols - 1), y1 = std::min(y0 + 1, gray.rows - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  const uint8_t* r0 = gray.ptr<uint8_t>(y0);
  const uint8_t* r1 = gray.ptr<uint8_t>(y1);
  const float top = r0[x0] + fx * (r0[x1] - r0[x0]);
  const float bottom = r1[x0] + fx * (r1[x1] - r1[x0]);
  return top + fy * (bottom - top);
}

double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= double(a.size());
  mb /= double(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The box of a linear code: the reader gives the scan lines it read along
// the bars, not their height. The bars are the rows across the code that
// repeat the scan line's profile; the digits printed with them are the band
// of ink that follows at one end. The box covers both and nothing else, so
// the text beside a code keeps frames of its own.
cv::Rect2f LinearBox(const cv::Mat& gray, const Found& f) {
  const cv::Point2f* p = f.corners;
  const cv::Point2f a = (p[0] + p[3]) * 0.5f, b = (p[1] + p[2]) * 0.5f;
  const float length = float(cv::norm(b - a));
  if (!(length >= 4)) return f.box;
  const cv::Point2f u = (b - a) * (1.0f / length), n(-u.y, u.x);
  // The scan lines' own spread across the bars.
  float lineLow = 0, lineHigh = 0;
  for (int i = 0; i < 4; ++i) {
    const float t = (p[i] - a).dot(n);
    lineLow = std::min(lineLow, t);
    lineHigh = std::max(lineHigh, t);
  }
  const int samples = std::clamp(int(std::lround(length)), 32, 2000);
  const auto profile = [&](float t, float from, float to, std::vector<float>& out) {
    out.resize(size_t(samples));
    for (int i = 0; i < samples; ++i) {
      const float s = from + (to - from) * (float(i) + 0.5f) / float(samples);
      const cv::Point2f q = a + u * s + n * t;
      out[size_t(i)] = Sample(gray, q.x, q.y);
    }
  };
  const auto inside = [&](float s, float t) {
    const cv::Point2f q = a + u * s + n * t;
    return q.x >= 0 && q.y >= 0 && q.x <= float(gray.cols - 1) && q.y <= float(gray.rows - 1);
  };
  std::vector<float> reference, row;
  profile(0, 0, length, reference);
  std::vector<float> sorted = reference;
  std::sort(sorted.begin(), sorted.end());
  const float dark = sorted[sorted.size() / 10], light = sorted[sorted.size() * 9 / 10];
  if (light - dark < 30) return f.box;  // no bars to measure
  const float ink = (dark + light) / 2;

  // Out from the scan line both ways while the rows repeat it; one row
  // that does not (a speck, a JPEG block) is passed over.
  float barLow = lineLow, barHigh = lineHigh;
  const float walkLimit = 2 * length;
  for (int side : {-1, 1}) {
    float last = side < 0 ? lineLow : lineHigh;
    int misses = 0;
    for (float t = last + float(side); std::fabs(t) <= walkLimit && misses < 2; t += float(side)) {
      if (!inside(0, t) || !inside(length, t)) break;
      profile(t, 0, length, row);
      if (Correlation(reference, row) >= kBarRowMatch) {
        last = t;
        misses = 0;
      } else {
        ++misses;
      }
    }
    (side < 0 ? barLow : barHigh) = last;
  }
  float low = barLow, high = barHigh, from = 0, to = length;

  // The digits: at either end of the bars, a band of rows with ink in the
  // bars' stretch (a little beyond their ends), after a small gap.
  const float barHeight = barHigh - barLow + 1;
  const float reach = float(kDigitsReach) * length;
  const int wide = samples + 2 * int(std::lround(reach));
  for (int side : {-1, 1}) {
    const float edge = side < 0 ? barLow : barHigh;
    const float maxGap = std::max(3.0f, float(kDigitsMaxGap) * barHeight);
    const float maxBand = float(kDigitsMaxShare) * barHeight;
    float bandStart = 0, bandEnd = 0, inkFrom = 1e30f, inkTo = -1e30f;
    bool inBand = false, done = false;
    for (float d = 1; !done && d <= maxGap + maxBand + 1; d += 1) {
      const float t = edge + float(side) * d;
      if (!inside(0, t) && !inside(length, t)) break;
      float rowFrom = 1e30f, rowTo = -1e30f;
      for (int i = 0; i < wide; ++i) {
        const float s = -reach + (length + 2 * reach) * (float(i) + 0.5f) / float(wide);
        const cv::Point2f q = a + u * s + n * t;
        if (Sample(gray, q.x, q.y) < ink) {
          rowFrom = std::min(rowFrom, s);
          rowTo = std::max(rowTo, s);
        }
      }
      const bool hasInk = rowTo >= rowFrom;
      if (!inBand) {
        if (hasInk) {
          inBand = true;
          bandStart = bandEnd = d;
        } else if (d > maxGap) {
          done = true;
        }
      } else if (hasInk) {
        bandEnd = d;
      } else {
        done = true;
      }
      if (inBand && hasInk) {
        inkFrom = std::min(inkFrom, rowFrom);
        inkTo = std::max(inkTo, rowTo);
      }
      // Taller than digits are: something else lies there, not the digits.
      if (inBand && bandEnd - bandStart + 1 > maxBand) {
        inBand = false;
        done = true;
      }
    }
    if (!inBand) continue;
    if (side < 0) {
      low = edge - bandEnd;
    } else {
      high = edge + bandEnd;
    }
    from = std::min(from, inkFrom);
    to = std::max(to, inkTo);
  }
  const cv::Point2f corners[4] = {a + u * from + n * low, a + u * to + n * low, a + u * to + n * high,
                                  a + u * from + n * high};
  return BoundsOf(corners, 4);
}

// Adds `f` unless it is a symbol `found` holds already: one read twice
// (by a whole picture's pass and in a cut of its own) is one code.
void Keep(const Found& f, std::vector<Found>& found) {
  for (const Found& other : found) {
    const float overlap = (f.box & other.box).area();
    if (other.linear == f.linear && overlap > 0.3f * std::min(f.box.area(), other.box.area())) return;
  }
  found.push_back(f);
}

// Regions that look like a code: dense, high-contrast edges filling a
// roughly rectangular patch, at any turn. In `gray`'s pixels.
std::vector<cv::RotatedRect> Candidates(const cv::Mat& gray, const Control& control) {
  cv::Mat edges;
  cv::morphologyEx(gray, edges, cv::MORPH_GRADIENT, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  cv::threshold(edges, edges, 48, 255, cv::THRESH_BINARY);
  std::vector<cv::RotatedRect> out;
  // Two closings: one joins the modules of small codes without joining
  // neighbouring words, the other bridges the white runs of large ones.
  for (int k : {9, 21}) {
    if (control.Cancelled()) return {};
    cv::Mat joined;
    cv::morphologyEx(edges, joined, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {k, k}));
    // Thin strokes (a line of text, an edge in a photo) go; a code's
    // patch stays.
    cv::morphologyEx(joined, joined, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    if (control.Cancelled()) return {};
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(joined, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& c : contours) {
      const cv::RotatedRect r = cv::minAreaRect(c);
      const float lo = std::min(r.size.width, r.size.height), hi = std::max(r.size.width, r.size.height);
      if (lo < 14 || lo < hi / 6 || hi > 0.8f * float(std::max(gray.cols, gray.rows))) continue;
      if (cv::contourArea(c) < kMinFilledShare * double(lo) * double(hi)) continue;
      bool known = false;
      for (const cv::RotatedRect& o : out) {
        const cv::Rect2f a = r.boundingRect2f(), b = o.boundingRect2f();
        known = known || (a & b).area() > 0.7f * std::max(a.area(), b.area());
      }
      if (!known) out.push_back(r);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const cv::RotatedRect& a, const cv::RotatedRect& b) { return a.size.area() > b.size.area(); });
  if (out.size() > kMaxCandidates) out.resize(kMaxCandidates);
  return out;
}

// One cut to read: the picture taken through `to` (turn about a region's
// centre, scale, centre in the middle of the cut) into `size`.
struct Cut {
  cv::Matx23d to;
  cv::Size size;
};

// One read of the work: the whole picture for QR codes, the whole picture
// for barcodes, or a candidate region's cuts, tried in turn until one reads.
struct Read {
  enum What { WholeQr, WholeLinear, Region } what = Region;
  std::vector<Cut> cuts;
};

std::vector<Cut> CutsOf(cv::RotatedRect r, double locate) {
  // The turn that makes the region level, the least one: a region level
  // already is cut without resampling.
  float angle = std::fmod(r.angle, 90.0f);
  if (angle > 45.0f) angle -= 90.0f;
  if (angle < -45.0f) angle += 90.0f;
  if (std::fabs(std::fabs(r.angle - angle) - 90.0f) < 1.0f) std::swap(r.size.width, r.size.height);
  if (std::fabs(angle) < 1.0f) angle = 0;
  const double rw = r.size.width / locate, rh = r.size.height / locate;
  const double w = rw + 2 * std::max(kCandidateMinMargin, kCandidateMargin * rw);
  const double h = rh + 2 * std::max(kCandidateMinMargin, kCandidateMargin * rh);
  const double enlarge = std::clamp(kSmallRegionSide / std::max(rw, rh), 1.0, kMaxEnlarge);
  const double fit = std::min(enlarge, kCandidateMaxSide / std::max(w, h));
  const cv::Size size(std::max(8, int(std::lround(w * fit))), std::max(8, int(std::lround(h * fit))));
  // The readers are particular about where in the cut the symbol lies
  // and which way up it stands (an Aztec code read with its cut moved by
  // a few pixels, a PDF417 symbol only upside down): a square region
  // not read is cut again around points beside its middle, an oblong
  // one turned half round.
  const double d = 0.12 * std::min(rw, rh);
  const bool square = std::max(rw, rh) < 1.3 * std::min(rw, rh);
  struct Try {
    double dx, dy, turn;
  };
  std::vector<Try> tries = {{0, 0, 0}};
  if (square) {
    tries.insert(tries.end(), {{d, d, 0}, {-d, -d, 0}, {d, -d, 0}, {-d, d, 0}});
  } else {
    tries.push_back({0, 0, 180});
  }
  std::vector<Cut> cuts;
  for (const Try& t : tries) {
    const cv::Point2f centre(float(r.center.x / locate + t.dx), float(r.center.y / locate + t.dy));
    cv::Matx23d to = cv::getRotationMatrix2D(centre, angle + t.turn, fit);
    to(0, 2) += std::round(size.width / 2.0 - centre.x);
    to(1, 2) += std::round(size.height / 2.0 - centre.y);
    cuts.push_back({to, size});
  }
  return cuts;
}

// --- What runs in a child process. It touches nothing of the parent but
// the gray copy and the reads (shared with it as they were at the fork),
// uses no thread pool (none of the parent's threads exist there) and ends
// with _exit.

// What a child tells the parent, one record at a time.
struct Record {
  enum Type : int32_t { Begin, Result, End } type = Begin;
  int32_t read = 0;  // the read's index
  int32_t symbology = 0;
  float corners[8] = {};  // picture pixels
};

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// The cut, by the inverse of `to`, bilinear, the edge repeated: what
// warpAffine does, without its thread pool.
void CutOut(const cv::Mat& gray, const Cut& cut, std::vector<uint8_t>& out) {
  cv::Matx23d back;
  cv::invertAffineTransform(cut.to, back);
  out.resize(size_t(cut.size.width) * size_t(cut.size.height));
  for (int y = 0; y < cut.size.height; ++y) {
    for (int x = 0; x < cut.size.width; ++x) {
      const float sx = float(back(0, 0) * x + back(0, 1) * y + back(0, 2));
      const float sy = float(back(1, 0) * x + back(1, 1) * y + back(1, 2));
      out[size_t(y) * size_t(cut.size.width) + size_t(x)] = uint8_t(std::lround(Sample(gray, sx, sy)));
    }
  }
}

template <typename Results>
void SendResults(int fd, int index, const Results& results, const cv::Matx23d& back) {
  for (const auto& result : results) {
    if (!result.isValid()) continue;
    Record r;
    r.type = Record::Result;
    r.read = index;
    const std::string id = result.symbologyIdentifier();
    r.symbology = id.size() > 1 ? id[1] : 0;
    const auto& pos = result.position();
    const ZXing::PointI pts[4] = {pos.topLeft(), pos.topRight(), pos.bottomRight(), pos.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
      r.corners[2 * i] = float(back(0, 0) * pts[i].x + back(0, 1) * pts[i].y + back(0, 2));
      r.corners[2 * i + 1] = float(back(1, 0) * pts[i].x + back(1, 1) * pts[i].y + back(1, 2));
    }
    WriteAll(fd, &r, sizeof r);
  }
}

// Runs reads `first`, `first + step`, … and reports each.
void ReadInChild(const cv::Mat& gray, const std::vector<Read>& reads, size_t first, size_t step, int fd) {
  const ZXing::ImageView whole(gray.data, gray.cols, gray.rows, ZXing::ImageFormat::Lum, int(gray.step));
  const cv::Matx23d same(1, 0, 0, 0, 1, 0);
  std::vector<uint8_t> pixels;
  for (size_t i = first; i < reads.size(); i += step) {
    Record begin;
    begin.type = Record::Begin;
    begin.read = int32_t(i);
    if (!WriteAll(fd, &begin, sizeof begin)) return;
    const Read& read = reads[i];
    ReaderOptions options;
    options.setTryHarder(true);
    if (read.what == Read::Region) {
      options.setTryRotate(true);
      options.setTryDownscale(false);
      options.setFormats(F::DataMatrix | F::Aztec | F::PDF417 | F::MaxiCode | AllLinear<F>::Get());
      for (const Cut& cut : read.cuts) {
        CutOut(gray, cut, pixels);
        const ZXing::ImageView view(pixels.data(), cut.size.width, cut.size.height, ZXing::ImageFormat::Lum);
        const auto results = ZXing::ReadBarcodes(view, options);
        cv::Matx23d back;
        cv::invertAffineTransform(cut.to, back);
        SendResults(fd, int(i), results, back);
        if (std::begin(results) != std::end(results)) break;
      }
    } else {
      // QR codes' finder patterns are found anywhere, at reduced sizes
      // too. The linear readers merge their scan lines into a result that
      // the library's own comparison of results does not expect from its
      // reduced-size passes (it stops the program on an assertion): they
      // read the picture at its own size only.
      const bool linear = read.what == Read::WholeLinear;
      options.setTryRotate(linear);
      options.setTryDownscale(!linear);
      options.setFormats(linear ? LinearFormats() : ZXing::BarcodeFormats(F::QRCode | F::MicroQRCode));
      SendResults(fd, int(i), ZXing::ReadBarcodes(whole, options), same);
    }
    Record end;
    end.type = Record::End;
    end.read = int32_t(i);
    if (!WriteAll(fd, &end, sizeof end)) return;
  }
}

// --- The parent's side.

// One child: its pipe, and what it works on now.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  size_t step = 1;
  size_t next = 0;       // the read it was started on, then the next one it will begin
  long current = -1;     // the read it is in, or -1 between reads
  std::chrono::steady_clock::time_point since;
  std::vector<char> pending;  // a record's bytes not read whole yet
};

void Stop(Child& c) {
  if (c.pid > 0) {
    ::kill(c.pid, SIGKILL);
    while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (c.fd >= 0) ::close(c.fd);
  c.pid = -1;
  c.fd = -1;
}

// Starts a child on reads `from`, `from + step`, …; false when no process
// could be made.
bool Start(Child& c, const cv::Mat& gray, const std::vector<Read>& reads, size_t from, size_t step) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    try {
      ReadInChild(gray, reads, from, step, fds[1]);
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  c.pid = pid;
  c.fd = fds[0];
  c.step = step;
  c.next = from;
  c.current = -1;
  c.since = std::chrono::steady_clock::now();
  c.pending.clear();
  return true;
}

// Runs the reads in two children and gathers what they read; empty when
// stopped. `done` gets the share of the reads done.
bool ReadInChildren(const cv::Mat& gray, const std::vector<Read>& reads, const Control& control,
                    std::vector<Found>& found, const std::function<void(float)>& done) {
  constexpr size_t kChildren = 2;
  Child children[kChildren];
  size_t finished = 0;
  for (size_t k = 0; k < kChildren; ++k) {
    if (k < reads.size() && !Start(children[k], gray, reads, k, kChildren)) {
      for (Child& c : children) Stop(c);
      return false;
    }
  }
  const auto running = [&] {
    return std::any_of(std::begin(children), std::end(children), [](const Child& c) { return c.pid > 0; });
  };
  while (running()) {
    if (control.Cancelled()) {
      for (Child& c : children) Stop(c);
      return true;
    }
    pollfd fds[kChildren];
    nfds_t count = 0;
    Child* of[kChildren];
    for (Child& c : children) {
      if (c.pid <= 0) continue;
      fds[count] = {c.fd, POLLIN, 0};
      of[count++] = &c;
    }
    const int ready = ::poll(fds, count, kPollMs);
    if (ready < 0 && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    for (nfds_t i = 0; i < count; ++i) {
      Child& c = *of[i];
      bool ended = false;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[sizeof(Record) * 32];
        const ssize_t n = ::read(c.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ended = true;
        } else {
          c.pending.insert(c.pending.end(), buffer, buffer + n);
          size_t at = 0;
          for (; at + sizeof(Record) <= c.pending.size(); at += sizeof(Record)) {
            Record r;
            std::memcpy(&r, c.pending.data() + at, sizeof r);
            if (r.type == Record::Begin) {
              c.current = r.read;
              c.since = now;
            } else if (r.type == Record::End) {
              c.current = -1;
              c.next = size_t(r.read) + c.step;
              done(float(++finished) / float(reads.size()));
            } else {
              Found f;
              for (int k = 0; k < 4; ++k) f.corners[k] = {r.corners[2 * k], r.corners[2 * k + 1]};
              f.linear = IsLinearSymbology(char(r.symbology));
              f.box = BoundsOf(f.corners, 4);
              if (f.linear) f.box = LinearBox(gray, f);
              Keep(f, found);
            }
          }
          c.pending.erase(c.pending.begin(), c.pending.begin() + std::ptrdiff_t(at));
        }
      }
      if (ended) {
        // Ended inside a read: the library stopped the child on one of its
        // assertions. That read is lost, the child's other reads are not.
        const long in = c.current;
        Stop(c);
        if (in >= 0) {
          done(float(++finished) / float(reads.size()));
          const size_t from = size_t(in) + c.step;
          if (from < reads.size() && !Start(c, gray, reads, from, c.step)) break;
        }
        continue;
      }
      // One read that takes too long: given up, and the child's other
      // reads go on in a new child.
      if (c.current >= 0 && now - c.since > kReadBudget) {
        const size_t from = size_t(c.current) + c.step;
        Stop(c);
        done(float(++finished) / float(reads.size()));
        if (from < reads.size() && !Start(c, gray, reads, from, c.step)) break;
      }
    }
  }
  for (Child& c : children) Stop(c);
  return true;
}

}  // namespace

std::vector<Box> FindCodes(const PictureView& picture, const Control& control) {
  std::vector<Box> boxes;
  if (!picture.bgrx || picture.width <= 0 || picture.height <= 0 || control.Cancelled()) return boxes;
  // The readers get the gray picture: the same for every version of the
  // library, whose names for 32-bit pixel formats changed.
  const cv::Mat source(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.bgrx),
                       size_t(picture.stride));
  // The other readers look for their symbol from the middle of what they
  // are given, and a barcode at a slant has no level scan line: each
  // region that looks like a code is cut out, turned level and read on
  // its own. The regions are looked for on a smaller copy.
  const int longSide = std::max(picture.width, picture.height);
  const double locate = longSide > kLocateLongSide ? double(kLocateLongSide) / longSide : 1.0;
  cv::Mat gray(picture.height, picture.width, CV_8UC1), small;
  if (locate < 1.0) {
    small.create(std::max(1, int(std::lround(picture.height * locate))),
                 std::max(1, int(std::lround(picture.width * locate))), CV_8UC1);
  }
  // Band by band, so a stop is seen within one band's time even on the
  // largest picture.
  for (int top = 0; top < picture.height; top += kBandRows) {
    if (control.Cancelled()) return boxes;
    const int bottom = std::min(picture.height, top + kBandRows);
    const cv::Range rows(top, bottom);
    cv::cvtColor(source.rowRange(rows), gray.rowRange(rows), cv::COLOR_BGRA2GRAY);
    if (locate < 1.0) {
      const int from = std::min(small.rows, int(std::lround(top * locate)));
      const int to = bottom == picture.height ? small.rows : std::min(small.rows, int(std::lround(bottom * locate)));
      if (to > from) {
        cv::Mat part = small.rowRange(from, to);
        cv::resize(gray.rowRange(rows), part, part.size(), 0, 0, cv::INTER_AREA);
      }
    }
  }
  if (locate >= 1.0) small = gray;
  if (control.Cancelled()) return boxes;
  const std::vector<cv::RotatedRect> candidates = Candidates(small, control);
  control.Report(0.1f);
  if (control.Cancelled()) return boxes;

  std::vector<Read> reads(2);
  reads[0].what = Read::WholeQr;
  reads[1].what = Read::WholeLinear;
  for (const cv::RotatedRect& r : candidates) reads.push_back({Read::Region, CutsOf(r, locate)});
  std::vector<Found> found;
  const auto done = [&control](float share) { control.Report(0.1f + 0.9f * share); };
  if (!ReadInChildren(gray, reads, control, found, done)) return boxes;  // no process could be made
  if (control.Cancelled()) return {};

  for (const Found& f : found) {
    Box box;
    box.kind = Kind::Code;
    box.x = f.box.x;
    box.y = f.box.y;
    box.width = f.box.width;
    box.height = f.box.height;
    box.confidence = 1.0f;  // a code that decodes is a code
    boxes.push_back(box);
  }
  control.Report(1.0f);
  return boxes;
}

}  // namespace detect
