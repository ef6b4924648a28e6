// Private details over the text reading: what 個人情報を探す runs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "detect/Private.h"

namespace detect {
namespace {

int Luminance(const PictureView& p, int x, int y) {
  const uint8_t* px = p.bgrx + std::ptrdiff_t(y) * p.stride + std::ptrdiff_t(x) * 4;
  return (px[0] * 29 + px[1] * 150 + px[2] * 77) >> 8;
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

std::vector<Box> FindPrivate(const PictureView& picture, const Control& control) {
  const std::shared_ptr<const std::vector<std::string>> words = UserWords();
  std::vector<Box> boxes;
  const std::vector<TextLine> lines = MergeRows(ReadText(picture, control));
  if (control.Cancelled()) return boxes;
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
  for (const PrivateDetail& d : FindPrivateDetails(lines, *words)) {
    bool first = true;
    for (DetailBox b : d.boxes) {
      if (picture.bgrx) GrowOverInk(picture, b, stops);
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
