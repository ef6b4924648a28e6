#include "view/DetectFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// A box in picture pixels, edges in 64 bits so no sum overflows.
struct Span {
  int64_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int64_t Width() const { return right - left; }
  int64_t Height() const { return bottom - top; }
  int64_t Area() const { return std::max<int64_t>(0, Width()) * std::max<int64_t>(0, Height()); }
};

int64_t Overlap(const Span& a, const Span& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

Span Union(const Span& a, const Span& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Two hits of one object: the three face cascades and the rotated code
// searches find the same thing more than once, rarely with the same box.
bool SameObject(const Span& a, const Span& b) {
  return 3 * Overlap(a, b) >= std::min(a.Area(), b.Area());
}

// Neighbouring words of one line: they share most of their height and the
// gap between them is no wider than a few letters.
bool SameLine(const Span& a, const Span& b) {
  const int64_t shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  const int64_t lower = std::min(a.Height(), b.Height());
  const int64_t higher = std::max(a.Height(), b.Height());
  if (shared * 2 < lower || lower * 2 < higher) return false;
  const int64_t gap = std::max(a.left, b.left) - std::min(a.right, b.right);
  return gap <= higher;
}

// Merges until no two spans belong together.
template <typename Together>
void MergeAll(std::vector<Span>& spans, Together together) {
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < spans.size() && !merged; ++i) {
      for (size_t j = i + 1; j < spans.size(); ++j) {
        if (together(spans[i], spans[j]) || SameObject(spans[i], spans[j])) {
          spans[i] = Union(spans[i], spans[j]);
          spans.erase(spans.begin() + std::ptrdiff_t(j));
          merged = true;
          break;
        }
      }
    }
  }
}

// Outwards to whole pixels: a box that covers part of a pixel covers it.
bool ToPicture(const detect::Box& box, Span& out) {
  const double s = box.scale;
  if (!(s > 0) || !std::isfinite(s) || !std::isfinite(box.x) || !std::isfinite(box.y) ||
      !(box.width > 0) || !(box.height > 0) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
    return false;
  }
  // Far beyond any picture; only keeps the conversions defined.
  constexpr double kLimit = 1e12;
  const auto edge = [&](double v, bool up) {
    const double p = std::clamp(v / s, -kLimit, kLimit);
    return int64_t(up ? std::ceil(p) : std::floor(p));
  };
  out = {edge(box.x, false), edge(box.y, false), edge(double(box.x) + box.width, true),
         edge(double(box.y) + box.height, true)};
  return out.Width() > 0 && out.Height() > 0;
}

// Margins, as a share of the object's size. A face box runs from brow to
// mouth: the ellipse drawn in the padded box reaches the box's corners and
// takes in forehead, chin and ears. Text gets room for accents and
// descenders the recogniser cut off.
Span Pad(const Span& s, detect::Kind kind) {
  const int64_t w = s.Width(), h = s.Height();
  int64_t dx = 0, dy = 0;
  switch (kind) {
    case detect::Kind::Face:
      dx = (w + 3) / 4;
      dy = (h * 3 + 9) / 10;
      break;
    case detect::Kind::Text:
      dx = dy = std::max<int64_t>(2, (h + 4) / 5);
      break;
    case detect::Kind::Code:
      // The code's box is its symbol's (a linear code's: its bars and
      // digits) already: a few pixels for the edge's antialiasing. A
      // tenth of its longer side made a barcode's frame reach over the
      // text beside it.
      dx = dy = std::max<int64_t>(2, (std::min(w, h) + 25) / 50);
      break;
    case detect::Kind::Private:
      // The matched characters' own boxes: room for the edge the smoothing
      // of the letters and a JPEG's ringing leave, never as far as the
      // letter beyond a blank.
      dx = std::max<int64_t>(2, (h + 5) / 6);
      dy = std::max<int64_t>(2, (h + 4) / 5);
      break;
    case detect::Kind::Strokes:  // only the hiding check reads these
      break;
  }
  return {s.left - dx, s.top - dy, s.right + dx, s.bottom + dy};
}

}  // namespace

ProposedFrames ProposeFrames(const std::vector<detect::Box>& boxes, int width, int height,
                             const std::vector<BlurFrame>& existing) {
  ProposedFrames result;
  if (width <= 0 || height <= 0) return result;
  const Span picture{0, 0, width, height};
  const int64_t originX = width / 2, originY = height / 2;

  std::vector<Span> taken;
  // The kind of each frame this search proposes; the user's are none.
  std::vector<std::optional<detect::Kind>> takenKind;
  for (const BlurFrame& f : existing) {
    const int64_t left = int64_t(f.x) + originX, top = int64_t(f.y) + originY;
    taken.push_back({left, top, left + f.width, top + f.height});
    takenKind.push_back(std::nullopt);
  }

  // Codes before text: the recogniser reads words into a code, and those
  // then lie under the code's frame.
  for (detect::Kind kind : {detect::Kind::Face, detect::Kind::Code, detect::Kind::Text, detect::Kind::Private}) {
    std::vector<Span> spans;
    std::vector<const detect::Box*> from;  // the private detail's box of each span
    for (const detect::Box& box : boxes) {
      Span s;
      // Only what lies on the picture can be hidden there.
      if (box.kind != kind || (kind == detect::Kind::Text && !(box.confidence >= detect::kTextMinConfidence))) continue;
      if (ToPicture(box, s) && Overlap(s, picture) > 0) {
        // The recogniser reads "words" into a code's modules: those whose
        // middle lies in a code found (their boxes reach past it: a finder
        // pattern read as a tall glyph) or that lie mostly in it are no
        // text, and merged with their neighbours into a line they would
        // reach out of the code's frame.
        bool inCode = false;
        const int64_t midX = (s.left + s.right) / 2, midY = (s.top + s.bottom) / 2;
        for (size_t t = 0; t < taken.size() && kind == detect::Kind::Text; ++t) {
          const Span& c = taken[t];
          const bool middleIn = midX >= c.left && midX < c.right && midY >= c.top && midY < c.bottom;
          inCode = inCode || (takenKind[t] == detect::Kind::Code && (middleIn || 2 * Overlap(s, c) >= s.Area()));
        }
        if (inCode) continue;
        spans.push_back(s);
        from.push_back(&box);
      }
    }
    if (kind == detect::Kind::Text) {
      MergeAll(spans, SameLine);
    } else if (kind != detect::Kind::Private) {
      MergeAll(spans, [](const Span&, const Span&) { return false; });
    }
    // A private detail is framed over its own characters: neither merged
    // with its neighbours nor with its own piece on the next line.
    int countedByDetail = 0;  // private details count by their kind, below
    int& count = kind == detect::Kind::Face   ? result.faces
                 : kind == detect::Kind::Text ? result.texts
                 : kind == detect::Kind::Code ? result.codes
                                              : countedByDetail;
    for (size_t index = 0; index < spans.size(); ++index) {
      const Span& found = spans[index];
      if (kind == detect::Kind::Private) {
        const detect::Box& box = *from[index];
        if (!box.continued && box.detail >= 0 && box.detail < detect::kDetailKinds) ++result.details[size_t(box.detail)];
      }
      Span s = Pad(found, kind);
      if (kind == detect::Kind::Face) {
        // An ellipse cut at the picture's edge would leave part of the face
        // bare; it may reach past the edge, up to the picture's own size.
        const Span room{-int64_t(width), -int64_t(height), 2 * int64_t(width), 2 * int64_t(height)};
        s = {std::max(s.left, room.left), std::max(s.top, room.top), std::min(s.right, room.right),
             std::min(s.bottom, room.bottom)};
      } else {
        // A rectangle hides nothing more for reaching past the picture.
        s = {std::max(s.left, picture.left), std::max(s.top, picture.top), std::min(s.right, picture.right),
             std::min(s.bottom, picture.bottom)};
      }
      if (s.Width() <= 0 || s.Height() <= 0) continue;
      // A detail partly under a frame still shows the rest: only a frame
      // over all of it makes its own frame needless.
      const auto covers = [&](const Span& t) {
        return kind == detect::Kind::Private ? Overlap(s, t) == s.Area() : 2 * Overlap(s, t) >= s.Area();
      };
      // Mostly under a frame this search proposes: part of that object (words
      // read into a code), not one of its own. A line of text is no part of
      // the line above it: where lines are set tight (a terminal) the frames
      // of two lines overlap by most of a line, and the lower one's own
      // frame is needless only when the other covers all of it.
      bool under = false;
      for (size_t t = existing.size(); t < taken.size(); ++t) {
        const bool line = kind == detect::Kind::Text && takenKind[t] == detect::Kind::Text;
        under = under || (line ? Overlap(s, taken[t]) == s.Area() : covers(taken[t]));
      }
      if (under) continue;
      ++count;
      // Mostly under a frame the user (or an earlier search) drew already.
      if (std::any_of(taken.begin(), taken.begin() + std::ptrdiff_t(existing.size()), covers)) continue;
      taken.push_back(s);
      takenKind.push_back(kind);
      BlurFrame frame;
      frame.kind = kind == detect::Kind::Face ? Ellipse : Rectangle;
      frame.x = int32_t(s.left - originX);
      frame.y = int32_t(s.top - originY);
      frame.width = int32_t(s.Width());
      frame.height = int32_t(s.Height());
      result.frames.push_back(frame);
    }
  }
  return result;
}
