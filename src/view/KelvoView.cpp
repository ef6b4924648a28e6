// Construction and the pieces of the view that every concern shares.
#include "view/KelvoView.h"

#include <QBitmap>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

#include "document/KelvoDoc.h"
#include "framework/Controls.h"
#include "resources/ids.h"

namespace {

// Cursor 312: a cross-hair of one-pixel lines through the hot spot (9, 9),
// each arm from 2 to 8 pixels away, with a small ring (a 5 × 5 square
// outline without its corners, hollow inside) around the hot spot; every
// black pixel edged with white so it shows on any picture.
QCursor MakeCrossCursor() {
  constexpr int kSize = 32, kHot = 9;
  bool black[kSize][kSize] = {};
  for (int d = 2; d <= 8; ++d) {
    black[kHot][kHot - d] = black[kHot][kHot + d] = true;  // [y][x]: left and right arms
    black[kHot - d][kHot] = black[kHot + d][kHot] = true;  // up and down arms
  }
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const bool onSquare = std::max(std::abs(dx), std::abs(dy)) == 2;
      const bool corner = std::abs(dx) == 2 && std::abs(dy) == 2;
      if (onSquare && !corner) black[kHot + dy][kHot + dx] = true;
    }
  }
  QImage bits(kSize, kSize, QImage::Format_Mono);
  QImage mask(kSize, kSize, QImage::Format_Mono);
  // Index 1 is Qt's color1 (black): a set bit.
  bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  bits.fill(0);
  mask.fill(0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool inside = std::abs(x - kHot) <= 1 && std::abs(y - kHot) <= 1;  // the ring's hollow
      bool edge = false;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, kSize - 1); ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, kSize - 1); ++nx) edge |= black[ny][nx];
      }
      // Bitmap 1 and mask 1 is black, bitmap 0 and mask 1 white, mask 0 transparent.
      bits.setPixel(x, y, black[y][x] ? 1 : 0);
      mask.setPixel(x, y, black[y][x] || (edge && !inside) ? 1 : 0);
    }
  }
  return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), kHot, kHot);
}

// A one-pixel pen of 4 drawn, 4 left out; a light and a dark pen drawn
// along the same line give alternating 4-pixel segments.
QPen DashPen(QRgb argb, bool dark) {
  QPen pen(QColor::fromRgba(argb), 1.0, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setDashPattern({4.0, 4.0});
  if (dark) pen.setDashOffset(4.0);
  return pen;
}

}  // namespace

CKelvoView::CKelvoView(QWidget* parent)
    : CView(parent),
      outlinePenLight(DashPen(0x80FFFFFF, false)),
      outlinePenDark(DashPen(0x80000000, true)),
      highlightPenLight(DashPen(0xFFFFFFFF, false)),
      highlightPenDark(DashPen(0xFF000000, true)),
      crossCursor(MakeCrossCursor()),
      sizeNSCursor(Qt::SizeVerCursor),
      sizeWECursor(Qt::SizeHorCursor),
      sizeNWSECursor(Qt::SizeFDiagCursor),
      sizeNESWCursor(Qt::SizeBDiagCursor),
      moveCursor(Qt::SizeAllCursor) {
  // Every paint covers the whole client area itself: no erase before it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Horizontal, action); });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnScrollAction(Qt::Vertical, action); });
  // The wheel over the bars acts as over the picture (see eventFilter).
  horizontalScrollBar()->installEventFilter(this);
  verticalScrollBar()->installEventFilter(this);
}

CKelvoView::~CKelvoView() = default;

CKelvoDoc* CKelvoView::GetDocument() const { return static_cast<CKelvoDoc*>(m_pDocument); }

CUndoItem* CKelvoView::CurrentState() const {
  CKelvoDoc* doc = GetDocument();
  return doc ? doc->history.current.get() : nullptr;
}

QComboBox* CKelvoView::ZoomBox() const {
  return m_dialogBar ? GetDlgItemAs<QComboBox>(m_dialogBar, ids::IDC_ZOOM_COMBO) : nullptr;
}

CSpinButtonCtrl* CKelvoView::ZoomSpin() const {
  return m_dialogBar ? GetDlgItemAs<CSpinButtonCtrl>(m_dialogBar, ids::IDC_ZOOM_SPIN) : nullptr;
}

QLineEdit* CKelvoView::BlurLevelEdit() const {
  return m_dialogBar ? GetDlgItemAs<QLineEdit>(m_dialogBar, ids::IDC_BLUR_LEVEL_EDIT) : nullptr;
}
