#include "dialogs/BlurLevelDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "document/UndoItem.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "imaging/Blur.h"
#include "imaging/Hide.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "resources/strings.h"

namespace {

// The mosaic as the picture gets it, drawn on a piece shown at a scale:
// blocks `block` preview pixels wide (a fraction when the piece is shrunk)
// on the picture's grid, which starts at `origin`. Each block gets the mean
// of the preview pixels whose centres fall in it.
void ScaledMosaic(QImage& image, double block, QPointF origin) {
  if (block <= 1.0) return;
  const int w = image.width(), h = image.height();
  const auto cells = [block](int n, double at) {
    // Cell index of each pixel centre along one axis.
    std::vector<int> cell(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) cell[size_t(i)] = int(std::floor((i + 0.5 - at) / block));
    return cell;
  };
  const std::vector<int> cx = cells(w, origin.x()), cy = cells(h, origin.y());
  int y0 = 0;
  while (y0 < h) {
    int y1 = y0;
    while (y1 < h && cy[size_t(y1)] == cy[size_t(y0)]) ++y1;
    int x0 = 0;
    while (x0 < w) {
      int x1 = x0;
      while (x1 < w && cx[size_t(x1)] == cx[size_t(x0)]) ++x1;
      uint64_t sum[3] = {0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
          sum[0] += qRed(line[x]);
          sum[1] += qGreen(line[x]);
          sum[2] += qBlue(line[x]);
        }
      }
      const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      const QRgb mean = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
      for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + x0, line + x1, mean);
      }
      x0 = x1;
    }
    y0 = y1;
  }
}

}  // namespace

CBlurLevelDialog::CBlurLevelDialog(int initial, SampleSource source, QWidget* parent)
    : QDialog(parent), initialLevel(initial), level(initial), sampleSource(std::move(source)) {
  const DialogDef& def = BlurLevelDialogTemplate();
  setWindowTitle(QString::fromUtf8(def.caption));
  setFixedSize(BuildDialogControls(def, this));
  if (auto* ok = GetDlgItemAs<QPushButton>(this, ids::IDOK_BUTTON)) {
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  if (auto* cancel = GetDlgItemAs<QPushButton>(this, ids::IDCANCEL_BUTTON)) {
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  }
  // Connected before the set is attached: until then HandleCommand finds no controls and returns
  // false, so early notifications change nothing.
  ConnectSliderSetNotifications(this, [this](int id, int code) { OnCmdMsg(id, code, nullptr); });
  if (QWidget* preview = GetDlgItem(this, ids::IDC_PREVIEW)) preview->installEventFilter(this);
}

CBlurLevelDialog::CBlurLevelDialog(int initial, int hideStyle, PreviewSource source, QWidget* parent)
    : CBlurLevelDialog(initial, SampleSource(), parent) {
  previewSource = std::move(source);
  style = hideStyle;
  NameTheLevel();
}

void CBlurLevelDialog::NameTheLevel() {
  // The one number means a radius, a block's side or a softness.
  int title = ids::IDS_LEVEL_TITLE_BLUR, label = ids::IDS_LEVEL_LABEL_BLUR;
  if (style == kHideMosaic) {
    title = ids::IDS_LEVEL_TITLE_MOSAIC;
    label = ids::IDS_LEVEL_LABEL_MOSAIC;
  } else if (style == kHideSurroundings) {
    title = ids::IDS_LEVEL_TITLE_SURROUNDINGS;
    label = ids::IDS_LEVEL_LABEL_SURROUNDINGS;
  } else if (style == kHideFill) {
    // The fill leaves nothing whatever the level: the dialog says so above
    // its preview, which shows the fill colour.
    title = ids::IDS_LEVEL_TITLE_FILL;
    label = ids::IDS_LEVEL_LABEL_FILL;
    if (QWidget* preview = GetDlgItem(this, ids::IDC_PREVIEW)) {
      if (auto* note = GetDlgItemAs<QLabel>(this, 32841)) {
        note->setText(LoadString(ids::IDS_LEVEL_UNUSED));
        note->resize(std::max(note->width(), preview->x() + preview->width() - note->x()), note->height());
      }
    }
  }
  setWindowTitle(LoadString(title));
  if (auto* name = GetDlgItemAs<QLabel>(this, 1007)) {
    name->setText(LoadString(label));
    // As wide as its text needs, up to the preview's own label.
    const int room = GetDlgItem(this, 32841) ? GetDlgItem(this, 32841)->x() - name->x() : name->width();
    name->resize(std::clamp(name->sizeHint().width(), name->width(), std::max(room, name->width())), name->height());
  }
}

CBlurLevelDialog::~CBlurLevelDialog() {
  // A control that loses the focus as it goes still reports to OnCmdMsg:
  // the controls go first, while the set they report to is whole.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Cancelling does not put `level` back, so a caller must check the result before using it.
int CBlurLevelDialog::DoModal() {
  return exec() == QDialog::Accepted ? ids::IDOK_BUTTON : ids::IDCANCEL_BUTTON;
}

void CBlurLevelDialog::setVisible(bool visible) {
  // Showing and hiding stand for the window's creation and destruction.
  if (visible && !isVisible()) OnInitDialog();
  QDialog::setVisible(visible);
  if (!visible) OnDestroy();
}

bool CBlurLevelDialog::OnInitDialog() {
  sliderSet.Attach(this, this);
  // Announced through the edit box like typing, so that `level` is set by
  // the same handler as every later change.
  sliderSet.SetValue(initialLevel, /*announce=*/true);

  QWidget* preview = GetDlgItem(this, ids::IDC_PREVIEW);
  const qreal dpr = devicePixelRatioF();
  const QSize size = preview ? (QSizeF(preview->size()) * dpr).toSize() : QSize();
  previewBitmap = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  if (previewSource) {
    previewInfo = previewSource(size.width(), size.height());
    sample = previewInfo.picture;
  } else {
    previewInfo = Preview();
    sample = sampleSource ? sampleSource(size.width(), size.height()) : QImage();
  }
  if (!sample.isNull() && sample.format() != QImage::Format_RGB32) {
    sample = sample.convertToFormat(QImage::Format_RGB32);
  }
  m_blurredSample = QImage();
  m_blurredLevel = -1;
  return true;
}

void CBlurLevelDialog::OnDestroy() {
  if (sliderSet.attached) sliderSet.Detach();
}

bool CBlurLevelDialog::OnCmdMsg(int id, int code, void* extra) {
  return sliderSet.HandleCommand(id, code, extra);
}

// No endless loop arises: the quiet SetValue raises `updating`, so HandleCommand ignores the text
// change it causes.
intptr_t CBlurLevelDialog::SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message != ids::WM_SLIDERSET_CHANGED || wParam != uintptr_t(ids::IDC_LEVEL_SLIDER)) return 0;
  level = int(lParam);
  // The box shows the number the set holds (80 after 123 was typed).
  sliderSet.SetValue(level);
  // repaint draws before returning, so `level` must already be set.
  if (QWidget* preview = GetDlgItem(this, ids::IDC_PREVIEW)) preview->repaint();
  return 0;
}

bool CBlurLevelDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && !previewBitmap.isNull()) {
    auto* preview = qobject_cast<QWidget*>(watched);
    if (preview && GetDlgCtrlID(preview) == ids::IDC_PREVIEW) {
      OnDrawPreview(preview);
      // Consuming the event keeps the control from painting over the preview.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CBlurLevelDialog::OnDrawPreview(QWidget* preview) {
  QColor face = palette().color(QPalette::Button);
  face.setAlpha(255);
  previewBitmap.fill(face);
  const QImage& blurred = BlurredSample();
  if (!blurred.isNull()) {
    QPainter buffer(&previewBitmap);
    if (previewInfo.masked) {
      // As the picture will look: the hidden area hidden, the rest as it is.
      buffer.drawImage(0, 0, sample);
      buffer.setClipPath(previewInfo.hidden);
    }
    buffer.drawImage(0, 0, blurred);
  }
  // The buffer counts device pixels: the sample lands unscaled on screen.
  QPainter screen(preview);
  screen.drawImage(QRectF(QPointF(0, 0), QSizeF(previewBitmap.size()) / devicePixelRatioF()), previewBitmap);
}

const QImage& CBlurLevelDialog::BlurredSample() {
  if (sample.isNull()) {
    m_blurredSample = QImage();
  } else if (m_blurredSample.isNull() || m_blurredLevel != level) {
    // A piece shown shrunk is hidden at the level shrunk with it, so the
    // preview shows what the whole frame will look like at this level.
    const double scaled = level * previewInfo.scale;
    const int radius = int(std::lround(scaled));
    m_blurredSample = QImage(sample.size(), QImage::Format_RGB32);
    if (style == kHideMosaic) {
      m_blurredSample = sample.copy();
      ScaledMosaic(m_blurredSample, scaled, previewInfo.gridOrigin);
    } else if (style == kHideFill) {
      m_blurredSample.fill(QColor::fromRgb(previewInfo.fillColor));
    } else if (style == kHideSurroundings) {
      // Filled from what lies around the hidden area within the piece.
      QImage mask(sample.size(), QImage::Format_Grayscale8);
      mask.fill(previewInfo.masked ? 0 : 255);
      if (previewInfo.masked) {
        QPainter paint(&mask);
        paint.fillPath(previewInfo.hidden, QColor(255, 255, 255));
      }
      m_blurredSample = sample.copy();
      imaging::FillFromSurroundingsRGB32(sample.constBits(), sample.bytesPerLine(), mask.constBits(),
                                         mask.bytesPerLine(), m_blurredSample.bits(), m_blurredSample.bytesPerLine(),
                                         sample.width(), sample.height(), radius, previewInfo.fillColor);
    } else {
      imaging::GaussianBlurRGB32(sample.constBits(), sample.bytesPerLine(), m_blurredSample.bits(),
                                 m_blurredSample.bytesPerLine(), sample.width(), sample.height(), radius);
    }
    m_blurredLevel = level;
  }
  return m_blurredSample;
}
