// Private details over the text reading: what 個人情報を探す runs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <regex>

#include "detect/Private.h"

namespace detect {
namespace {

int Luminance(const PictureView& p, int x, int y) {
  const uint8_t* px = p.bgrx + std::ptrdiff_t(y) * p.stride + std::ptrdiff_t(x) * 4;
  return (px[0] * 29 + px[1] * 150 + px[2] * 77) >> 8;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

int CodePoints(const std::string& s) {
  int n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool Wide(uint32_t lead) { return lead >= 0xE2; }  // the lead byte of a character from U+2000 on

}  // namespace

// The reader loses characters at the ends of what it reads and splits long
// tokens where it is unsure ("henrietta.lind" and "ist@example.se" of one
// address, a key's tail read as a word of its own), so a frame over the
// matched glyphs alone can leave the ends of a detail bare. An address or a
// key is one run of ink with no blank inside: the box grows left and right
// over the ink of its row until a blank, so what the reader lost is under
// the frame too. Japanese print has no blanks between words; the growth
// stops at any glyph read as such a character.
void GrowOverInk(const PictureView& p, DetailBox& b, const std::vector<DetailBox>& stops) {
  const float h = b.height;
  if (h < 4 || b.width < 1) return;
  const int y0 = std::max(0, int(std::floor(b.y)));
  const int y1 = std::min(p.height - 1, int(std::ceil(b.y + b.height)) - 1);
  const int bl = std::max(0, int(std::floor(b.x))), br = std::min(p.width - 1, int(std::ceil(b.x + b.width)) - 1);
  if (y1 <= y0 || br < bl) return;
  const int reach = int(40 * h);
  const int x0 = std::max(0, bl - reach), x1 = std::min(p.width - 1, br + reach);
  // The background: the commonest brightness of the band around the box
  // (near it: a chat bubble's, not the page's beyond the bubble).
  std::array<int, 32> bins{};
  std::array<long, 32> sums{};
  const int near = int(2 * h);
  for (int y = y0; y <= y1; ++y) {
    for (int x = std::max(x0, bl - near); x <= std::min(x1, br + near); ++x) {
      const int l = Luminance(p, x, y);
      ++bins[size_t(l >> 3)];
      sums[size_t(l >> 3)] += l;
    }
  }
  const size_t mode = size_t(std::max_element(bins.begin(), bins.end()) - bins.begin());
  const int background = int(sums[mode] / std::max(1, bins[mode]));
  // The detail's own ink sets what counts as ink beside it: grey print on
  // white has less contrast than black, and a JPEG's ringing less still.
  std::vector<int> inside;
  for (int y = y0; y <= y1; ++y) {
    for (int x = bl; x <= br; ++x) inside.push_back(std::abs(Luminance(p, x, y) - background));
  }
  // Thin grey print inks few of its box's pixels: the strongest, short of
  // a few strays, tell its contrast.
  const size_t strong = inside.size() * 995 / 1000;
  std::nth_element(inside.begin(), inside.begin() + long(strong), inside.end());
  const int contrast = inside[strong];
  if (contrast < 30) return;
  const int threshold = std::max(24, contrast * 45 / 100);
  std::vector<char> blocked(size_t(x1 - x0 + 1), 0);
  for (const DetailBox& s : stops) {
    if (s.y + s.height <= float(y0) || s.y >= float(y1 + 1)) continue;
    for (int x = std::max(x0, int(s.x)); x <= std::min(x1, int(std::ceil(s.x + s.width))); ++x) {
      blocked[size_t(x - x0)] = 1;
    }
  }
  // A column of print has background above and below its strokes; a
  // column that differs from the background from above the box to below it
  // is the edge of another area (a chat bubble's, a table cell's), no
  // letter.
  const int e0 = std::max(0, int(std::floor(b.y - 0.25f * h)));
  const int e1 = std::min(p.height - 1, int(std::ceil(b.y + b.height + 0.25f * h)));
  const auto differs = [&](int x, int y) { return std::abs(Luminance(p, x, y) - background) > threshold; };
  const auto ink = [&](int x) {
    bool any = false;
    for (int y = y0; y <= y1 && !any; ++y) any = differs(x, y);
    if (!any) return false;
    for (int y = e0; y <= e1; ++y) {
      if (!differs(x, y)) return true;
    }
    return false;
  };
  // A blank between words is about a third of the type's height (digits
  // and capitals: nearly half); the gaps between letters are narrower.
  // Below 12 px the blanks of screen print stay some 4 px wide.
  // On a grid of equal steps the narrow glyphs ("!", ".", ":") leave gaps
  // of most of a step, and a blank is a step and more.
  const int blank = b.cell > 0 ? std::max(3, int(std::lround(0.75f * b.cell))) : std::max(2, int(std::lround(0.3f * std::max(h, 12.0f))));
  int left = bl, right = br;
  for (int x = bl - 1, gap = 0; x >= x0 && !blocked[size_t(x - x0)]; --x) {
    if (ink(x)) {
      left = x;
      gap = 0;
    } else if (++gap >= blank) {
      break;
    }
  }
  for (int x = br + 1, gap = 0; x <= x1 && !blocked[size_t(x - x0)]; ++x) {
    if (ink(x)) {
      right = x;
      gap = 0;
    } else if (++gap >= blank) {
      break;
    }
  }
  if (left < bl || right > br) {
    const float l = std::min(b.x, float(left)), r = std::max(b.x + b.width, float(right + 1));
    b.x = l;
    b.width = r - l;
  }
}

namespace {

// Where the reader read part of a detail's form and nothing was matched
// there: an "@" without an address around it, a "//" of a URL, a key's
// prefix, groups of digits. Such a row is read a second time.
bool KeyPrefix(const std::string& w) {
  static const char* const prefixes[] = {"eyJ", "sk_", "rk_", "pk_", "ghp_", "gho_", "ghs_", "github_", "AKIA", "xox", "SG."};
  for (const char* p : prefixes) {
    if (w.find(p) != std::string::npos) return true;
  }
  return false;
}

// Digits of a word that is a group of a number ("(212)", "555-0187",
// "+44", "3M02"), or -1 where the word is no such group.
int NumberGroup(const std::string& w) {
  int digits = 0, letters = 0;
  for (char c : w) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      ++letters;
    } else if (!std::strchr("+-.()/,", c)) {
      return -1;
    }
  }
  return digits > 0 && letters <= 2 ? digits : -1;
}

double CoveredShare(const DetailBox& b, const std::vector<DetailBox>& by) {
  const double area = double(b.width) * b.height;
  if (area <= 0) return 1;
  double in = 0;
  for (const DetailBox& o : by) {
    const double w = std::min(b.x + b.width, o.x + o.width) - std::max(b.x, o.x);
    const double h = std::min(b.y + b.height, o.y + o.height) - std::max(b.y, o.y);
    if (w > 0 && h > 0) in += w * h;
  }
  return std::min(1.0, in / area);
}

DetailBox BoxOf(const Word& w) { return {w.x, w.y, w.width, w.height, 0}; }

// Whether a word holds a query parameter that carries a secret
// ("&token=Zq8r…", "?api_key=…").
bool SecretParameter(const std::string& w) {
  for (size_t eq = w.find('='); eq != std::string::npos && eq + 1 < w.size(); eq = w.find('=', eq + 1)) {
    size_t b = eq;
    while (b > 0 && w[b - 1] != '&' && w[b - 1] != '?' && w[b - 1] != '#' && w[b - 1] != ';') --b;
    std::string name = w.substr(b, eq - b);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* secret : {"token", "key", "secret", "pass", "pwd", "auth", "sig", "session", "sid"}) {
      if (name.find(secret) != std::string::npos) return true;
    }
  }
  return false;
}

// A shell's prompt ("lena@atelier:~$") holds an "@" and is no address.
bool Prompt(const std::string& w) {
  return w.find('$') != std::string::npos || w.find(":~") != std::string::npos || w.find('#') == w.size() - 1;
}

// Whether the row holds a long run of ink that no word of `rows` lies over:
// a token the reader left out altogether (a CSV field on a terminal line).
bool UnreadInk(const PictureView& p, const TextLine& row, float h, const std::vector<TextLine>& rows, float& from,
               float& to) {
  const int y0 = std::max(0, int(row.y)), y1 = std::min(p.height - 1, int(row.y + row.height));
  if (y1 <= y0) return false;
  std::array<int, 32> bins{};
  for (int y = y0; y <= y1; ++y) {
    for (int x = 0; x < p.width; x += 2) ++bins[size_t(Luminance(p, x, y) >> 3)];
  }
  const int background = int(std::max_element(bins.begin(), bins.end()) - bins.begin()) * 8 + 4;
  std::vector<char> read(size_t(p.width), 0);
  const float mid = row.y + row.height / 2;
  for (const TextLine& other : rows) {
    for (const Word& w : other.words) {
      if (w.y > mid || w.y + w.height < mid) continue;
      for (int x = std::max(0, int(w.x)); x < std::min(p.width, int(std::ceil(w.x + w.width))); ++x) read[size_t(x)] = 1;
    }
  }
  // A column of print holds background and strokes; one that differs from
  // the background from top to bottom is another area (a button, a bubble).
  const auto ink = [&](int x) {
    bool stroke = false, clear = false;
    for (int y = y0; y <= y1; ++y) {
      (std::abs(Luminance(p, x, y) - background) > 40 ? stroke : clear) = true;
    }
    return stroke && clear;
  };
  // The longest stretch of ink no read word lies over, across gaps
  // narrower than a blank or two.
  const int gap = std::max(3, int(0.8f * h)), least = int(5 * h);
  int start = -1, last = -1;
  for (int x = 0; x < p.width; ++x) {
    if (read[size_t(x)] || (start >= 0 && x - last > gap)) {
      if (start >= 0 && last - start >= least) {
        from = float(start);
        to = float(last + 1);
        return true;
      }
      start = -1;
      if (read[size_t(x)]) continue;
    }
    if (!ink(x)) continue;
    if (start < 0) start = x;
    last = x;
  }
  if (start >= 0 && last - start >= least) {
    from = float(start);
    to = float(last + 1);
    return true;
  }
  return false;
}

// Where a row holds part of a detail the first reading did not match: the
// row and the stretch of it to read again.
struct Suspect {
  const TextLine* row = nullptr;
  float from = 0, to = 0;
};

std::vector<Suspect> RowsToReread(const PictureView& p, const std::vector<TextLine>& rows,
                                  const std::vector<DetailBox>& found) {
  std::vector<Suspect> out;
  for (const TextLine& row : rows) {
    bool suspect = false, continueAbove = false;
    float from = 0, to = 0;
    const auto mark = [&](const Word& w, float left = 6) {
      // A detail runs on to the right of the part read (an address's
      // domain, a URL's host, a key) and seldom far to the left.
      const float a = w.x - left * w.height, b = w.x + w.width + 24 * w.height;
      from = suspect ? std::min(from, a) : a;
      to = suspect ? std::max(to, b) : b;
      suspect = true;
    };
    // Number groups side by side, unmatched: their digits and groups.
    int digits = 0, groups = 0;
    for (size_t i = 0; i < row.words.size(); ++i) {
      const Word& w = row.words[i];
      const bool bare = CoveredShare(BoxOf(w), found) < 0.5;
      const int group = NumberGroup(w.text);
      if (group < 0 || !bare) {
        digits = groups = 0;
      } else {
        digits += group;
        for (size_t k = 0; k < w.text.size(); ++k) {
          groups += Digit(w.text[k]) && (k == 0 || !Digit(w.text[k - 1]));
        }
        // A phone number, a grouped card number or IBAN; a long run of
        // digits that is no card as read. Two groups are seldom a detail
        // (a routing number, an order number).
        if ((digits >= 9 && groups >= 3) || (groups == 1 && digits >= 13 && digits <= 19)) mark(w);
      }
      // A URL's query with a secret in it and no URL before it on the row
      // (its key may be framed already): the URL may have begun on the row
      // above ("…/receipt?" then "order=…&token=…").
      if (i == 0 && w.text.find("//") == std::string::npos && SecretParameter(w.text)) {
        mark(w);
        continueAbove = true;
      }
      if (!bare) continue;
      // A date whose label the reader did not read (a birth date beside
      // a grey "生年月日" in a cell of its own): the band reaches back over
      // the label.
      static const std::regex date(R"(\d{4}[/.\-]\d{1,2}[/.\-]\d{1,2}|\d{1,2}[/.\-]\d{1,2}[/.\-]\d{4})");
      if (std::regex_match(w.text, date)) mark(w, 25);
      // An IBAN read with a wrong character fails its check.
      if (w.text.size() >= 15 && std::isupper(static_cast<unsigned char>(w.text[0])) &&
          std::isupper(static_cast<unsigned char>(w.text[1])) && Digit(w.text[2]) && Digit(w.text[3])) {
        mark(w);
      }
      const size_t slashes = w.text.find("//");
      // A token's head may be what the reader lost: the band reaches
      // further back before a key's prefix (a JSON Web Token's header) and
      // an "@" (the address's name).
      if (w.text.find('@') != std::string::npos && !Prompt(w.text)) mark(w, 10);
      if (KeyPrefix(w.text)) mark(w, 14);
      if (slashes != std::string::npos && w.text.find('.', slashes) == std::string::npos) mark(w);
      // A URL's query with a secret in it and no URL matched: the URL may
      // have begun on the row above ("…/receipt?" then "order=…&token=…").

      // One token the reader broke in two where no blank stands.
      if (i > 0 && w.x - (row.words[i - 1].x + row.words[i - 1].width) < 0.25f * w.height) {
        const std::string& before = row.words[i - 1].text;
        if (before.find('.') != std::string::npos && w.text.find('.') != std::string::npos) mark(row.words[i - 1]);
      }
    }
    // A row of fields ("1042, "Moreau", … fr"") with a long stretch of ink
    // between or after them that nothing was read on: the reader left
    // fields out.
    float a = 0, b = 0;
    const int fields = int(std::count_if(row.words.begin(), row.words.end(), [](const Word& w) {
      return !w.text.empty() && std::strchr(",;|\"", w.text.back()) != nullptr;
    }));
    if (fields >= 2 && row.height >= 6 && UnreadInk(p, row, row.height, rows, a, b)) {
      a -= 2 * row.height;
      b += 2 * row.height;
      from = suspect ? std::min(from, a) : a;
      to = suspect ? std::max(to, b) : b;
      suspect = true;
    }
    if (suspect) out.push_back({&row, std::max(0.0f, from), std::min(float(p.width), to)});
    if (continueAbove) {
      // The nearest row above that shares some of this one's width and
      // ends within a type height of it, read from its start to its end.
      const TextLine* above = nullptr;
      for (const TextLine& other : rows) {
        const float gap = row.y - (other.y + other.height);
        if (&other == &row || gap < -0.3f * row.height || gap > row.height) continue;
        if (other.height < 0.6f * row.height || other.height > 1.6f * row.height) continue;  // no stray marks
        if (other.x > row.x + row.width || other.x + other.width < row.x) continue;
        if (!above || other.y > above->y) above = &other;
      }
      if (above) {
        out.push_back({above, std::max(0.0f, above->x - 2 * above->height),
                       std::min(float(p.width), above->x + above->width + 24 * above->height)});
      }
    }
  }
  return out;
}

// From column x in rows y .. y + height - 1, the first column in direction
// `step` that starts a blank (no ink in about half the type's height of
// columns), within some 30 type heights; the picture's edge else.
int SnapToBlank(const PictureView& p, int y, int height, int x, int step, float h) {
  x = std::clamp(x, 0, p.width - 1);
  const int y1 = std::min(p.height, y + height);
  // The background: the commonest brightness of the band near x.
  std::array<int, 32> bins{};
  for (int yy = y; yy < y1; ++yy) {
    for (int xx = std::max(0, x - int(4 * h)); xx < std::min(p.width, x + int(4 * h)); ++xx) {
      ++bins[size_t(Luminance(p, xx, yy) >> 3)];
    }
  }
  const int background = int(std::max_element(bins.begin(), bins.end()) - bins.begin()) * 8 + 4;
  const auto blank = [&](int xx) {
    for (int yy = y; yy < y1; ++yy) {
      if (std::abs(Luminance(p, xx, yy) - background) > 40) return false;
    }
    return true;
  };
  const int need = std::max(2, int(0.5f * h)), reach = int(30 * h);
  int run = 0;
  for (int xx = x, n = 0; xx >= 0 && xx < p.width && n <= reach; xx += step, ++n) {
    run = blank(xx) ? run + 1 : 0;
    if (run >= need) return step < 0 ? xx + need - 1 : xx - need + 1;
  }
  return step < 0 ? 0 : p.width;
}

// The most pixels of stacked bands read at once (32 MB in BGRX).
constexpr double kRereadBatchPixels = 8e6;

// A band of the picture to be read again, and where its copy stands in
// the picture read.
struct Band {
  int x = 0, y = 0, width = 0, height = 0;  // in the picture
  int top = 0;                              // its first row in the copy
  float scale = 1;
};

// The second look: each band cut out, made dark print on light with its
// contrast stretched (light print on dark and grey print read as black),
// enlarged so its print is some 36 pixels high, and all bands stacked in
// one picture that is read at once. The lines come back in the picture's
// pixels.
std::vector<TextLine> Reread(const PictureView& p, std::vector<Band> bands, const Control& control) {
  constexpr int kMargin = 24;
  std::vector<cv::Mat> strips;
  int width = 0, height = kMargin;
  for (Band& b : bands) {
    cv::Mat gray(b.height, b.width, CV_8UC1);
    std::vector<int> hist(256, 0);
    for (int y = 0; y < b.height; ++y) {
      const uint8_t* row = p.bgrx + std::ptrdiff_t(b.y + y) * p.stride + std::ptrdiff_t(b.x) * 4;
      uint8_t* out = gray.ptr<uint8_t>(y);
      for (int x = 0; x < b.width; ++x) {
        const uint8_t* px = row + 4 * x;
        out[x] = uint8_t((px[0] * 29 + px[1] * 150 + px[2] * 77) >> 8);
        ++hist[out[x]];
      }
    }
    // The background: the commonest brightness; the ink: the farthest from
    // it that more than a few pixels reach.
    const int background = int(std::max_element(hist.begin(), hist.end()) - hist.begin());
    const bool dark = background < 128;
    const long few = long(b.width) * b.height / 400 + 1;
    int ink = background;
    long seen = 0;
    if (dark) {
      for (int v = 255; v > background && seen < few; --v) seen += hist[size_t(ink = v)];
    } else {
      for (int v = 0; v < background && seen < few; ++v) seen += hist[size_t(ink = v)];
    }
    const int span = std::max(24, std::abs(background - ink));
    cv::Mat level(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v) {
      const int d = std::min(span, std::abs(v - background));
      level.at<uint8_t>(v) = uint8_t(255 - 255 * d / span);
    }
    cv::LUT(gray, level, gray);
    cv::Mat big;
    cv::resize(gray, big, cv::Size(), b.scale, b.scale, cv::INTER_CUBIC);
    b.top = height;
    height += big.rows + std::max(kMargin, big.rows / 2);
    width = std::max(width, big.cols + 2 * kMargin);
    strips.push_back(big);
  }
  cv::Mat all(height, width, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  for (size_t i = 0; i < strips.size(); ++i) {
    cv::Mat bgra;
    cv::cvtColor(strips[i], bgra, cv::COLOR_GRAY2BGRA);
    bgra.copyTo(all(cv::Rect(kMargin, bands[i].top, bgra.cols, bgra.rows)));
  }
  if (control.Cancelled()) return {};
  const PictureView view{all.data, all.cols, all.rows, int(all.step)};
  std::vector<TextLine> back;
  for (TextLine line : ReadText(view, control)) {
    const float mid = line.y + line.height / 2;
    const Band* band = nullptr;
    for (const Band& b : bands) {
      if (mid >= float(b.top) && mid < float(b.top) + float(b.height) * b.scale) band = &b;
    }
    if (!band) continue;
    const auto place = [band](float& x, float& y, float& w, float& h) {
      x = float(band->x) + (x - float(kMargin)) / band->scale;
      y = float(band->y) + (y - float(band->top)) / band->scale;
      w /= band->scale;
      h /= band->scale;
    };
    place(line.x, line.y, line.width, line.height);
    for (Word& w : line.words) {
      place(w.x, w.y, w.width, w.height);
      for (Glyph& g : w.glyphs) place(g.x, g.y, g.width, g.height);
    }
    back.push_back(std::move(line));
  }
  return back;
}

// Boxes of Japanese print, where a detail's box stops growing.
std::vector<DetailBox> JapaneseGlyphs(const std::vector<TextLine>& lines) {
  std::vector<DetailBox> stops;
  for (const TextLine& line : lines) {
    for (const Word& w : line.words) {
      // A lone wide character inside Latin print is the reader's noise.
      const auto wide = [](const Glyph& g) { return !g.text.empty() && Wide(static_cast<unsigned char>(g.text[0])); };
      if (std::count_if(w.glyphs.begin(), w.glyphs.end(), wide) < 2) continue;
      for (const Glyph& g : w.glyphs) {
        if (wide(g)) stops.push_back({g.x, g.y, g.width, g.height});
      }
    }
  }
  return stops;
}

}  // namespace

std::vector<Box> FindPrivate(const PictureView& picture, const Control& control) {
  const std::shared_ptr<const std::vector<std::string>> words = UserWords();
  std::vector<Box> boxes;
  // The first reading reports the first nine tenths of the progress.
  Control first = control;
  if (control.progress) first.progress = [&control](float done) { control.Report(0.9f * done); };
  const std::vector<TextLine> lines = MergeRows(ReadText(picture, first));
  if (control.Cancelled()) return boxes;
  const std::vector<DetailBox> stops = JapaneseGlyphs(lines);
  std::vector<PrivateDetail> details = FindPrivateDetails(lines, *words);
  std::vector<DetailBox> framed;
  for (PrivateDetail& d : details) {
    for (DetailBox& b : d.boxes) {
      if (picture.bgrx) GrowOverInk(picture, b, stops);
      framed.push_back(b);
    }
  }
  // Where the reader lost characters of a detail, a second look at its
  // rows alone, prepared for the reader, often reads them whole.
  if (picture.bgrx) {
    std::vector<Band> bands;
    for (const Suspect& suspect : RowsToReread(picture, lines, framed)) {
      const TextLine* row = suspect.row;
      // The type's height and the row's middle from its words: a row's
      // own box may reach over a neighbour where the reader ran lines
      // together.
      float h = row->height, mid = row->y + row->height / 2;
      std::vector<float> heights, mids;
      for (const Word& w : row->words) {
        heights.push_back(w.height);
        mids.push_back(w.y + w.height / 2);
      }
      if (!heights.empty()) {
        std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
        std::nth_element(mids.begin(), mids.begin() + long(mids.size() / 2), mids.end());
        h = std::max(4.0f, heights[heights.size() / 2]);
        mid = mids[mids.size() / 2];
      }
      Band b;
      // The row's own ink, and little of its neighbours' above and below.
      b.y = std::max(0, int(std::floor(mid - 0.62f * h)));
      b.height = std::min(picture.height, int(std::ceil(mid + 0.62f * h))) - b.y;
      // Edges in blanks: a band that cuts into a token loses its first
      // or last characters to the second reading too.
      b.x = SnapToBlank(picture, b.y, b.height, int(suspect.from), -1, h);
      b.width = SnapToBlank(picture, b.y, b.height, int(std::ceil(suspect.to)), +1, h) - b.x;
      b.scale = std::clamp(28.0f / h, 1.0f, 4.0f);
      if (b.height > 0 && b.width > 0) bands.push_back(b);
    }
    if (!bands.empty()) {
      // The stacked copies are read a few million pixels at a time: a
      // picture with thousands of such rows (a sheet of numbers) keeps its
      // memory that of one batch.
      std::vector<std::vector<Band>> batches(1);
      double pixels = 0;
      for (const Band& b : bands) {
        const double more = double(b.width) * b.scale * (double(b.height) * b.scale * 1.5 + 24);
        if (!batches.back().empty() && pixels + more > kRereadBatchPixels) {
          batches.emplace_back();
          pixels = 0;
        }
        batches.back().push_back(b);
        pixels += more;
      }
      std::vector<TextLine> read;
      for (size_t i = 0; i < batches.size() && !control.Cancelled(); ++i) {
        Control second = control;
        const float from = 0.9f + 0.1f * float(i) / float(batches.size()), part = 0.1f / float(batches.size());
        if (control.progress) second.progress = [&control, from, part](float done) { control.Report(from + part * done); };
        for (TextLine& line : Reread(picture, batches[i], second)) read.push_back(std::move(line));
      }
      if (control.Cancelled()) return boxes;
      const std::vector<TextLine> again = MergeRows(read);
      const std::vector<DetailBox> againStops = JapaneseGlyphs(again);
      for (PrivateDetail& d : FindPrivateDetails(again, *words)) {
        // A box far wider than its characters comes from glyph boxes the
        // second reading got wrong: it would hide the words beside it.
        bool news = false, sound = true;
        for (DetailBox& b : d.boxes) {
          // Within its band: the second reading's glyph boxes may reach
          // over the neighbours' strokes the band holds.
          const float c = b.y + b.height / 2;
          for (const Band& band : bands) {
            if (c < float(band.y) || c >= float(band.y + band.height)) continue;
            const float top = std::max(b.y, float(band.y)), bottom = std::min(b.y + b.height, float(band.y + band.height));
            b.y = top;
            b.height = bottom - top;
            break;
          }
          sound = sound && b.width <= 1.1f * b.height * float(CodePoints(d.text)) + 4 * b.height;
          GrowOverInk(picture, b, againStops);
          news = news || CoveredShare(b, framed) < 0.9;
        }
        news = news && sound;
        if (news) details.push_back(std::move(d));
      }
    }
  }
  for (const PrivateDetail& d : details) {
    bool first = true;
    for (DetailBox b : d.boxes) {
      // Within the picture (a PEM line's dashes are reckoned beside it).
      if (picture.width > 0 && picture.height > 0) {
        const float x0 = std::max(0.0f, b.x), x1 = std::min(float(picture.width), b.x + b.width);
        const float y0 = std::max(0.0f, b.y), y1 = std::min(float(picture.height), b.y + b.height);
        if (x1 <= x0 || y1 <= y0) continue;
        b = {x0, y0, x1 - x0, y1 - y0, b.cell};
      }
      Box box;
      box.kind = Kind::Private;
      box.x = b.x;
      box.y = b.y;
      box.width = b.width;
      box.height = b.height;
      box.confidence = 1.0f;
      box.detail = int(d.kind);
      box.continued = !first;
      first = false;
      boxes.push_back(box);
    }
  }
  control.Report(1.0f);
  return boxes;
}

}  // namespace detect
