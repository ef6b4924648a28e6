/*
 * Runs the modal choice of a blur level with a live preview. Control notifications pass through
 * OnCmdMsg to the slider set, which answers through SendMessage; that stores the level and
 * repaints the preview, whose paint event the filter hands to OnDrawPreview. The set is bound just
 * before each showing and unbound after hiding, while the controls and their connections last as
 * long as the dialog.
 */
#include "dialogs/BlurLevelDialog.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>

#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "imaging/Blur.h"
#include "resources/dialogs.h"
#include "resources/ids.h"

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
  // Device pixels: a 200 x 150 control at ratio 1.5 gets a 300 x 225 buffer.
  const QSize size = preview ? (QSizeF(preview->size()) * dpr).toSize() : QSize();
  previewBitmap = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  sample = sampleSource ? sampleSource(size.width(), size.height()) : QImage();
  if (!sample.isNull() && sample.format() != QImage::Format_RGB32) {
    sample = sample.convertToFormat(QImage::Format_RGB32);
  }
  // The cached blur is matched by level alone, so a new sample must drop it or the old picture
  // would show at an equal level.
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
    // This painter ends with the block, before the buffer is itself drawn to the screen.
    QPainter buffer(&previewBitmap);
    buffer.drawImage(0, 0, blurred);
  }
  // The buffer counts device pixels: the sample lands unscaled on screen.
  QPainter screen(preview);
  screen.drawImage(QRectF(QPointF(0, 0), QSizeF(previewBitmap.size()) / devicePixelRatioF()), previewBitmap);
}

// The reference is to the cache member, which the next call may replace.
const QImage& CBlurLevelDialog::BlurredSample() {
  if (sample.isNull()) {
    m_blurredSample = QImage();
  } else if (m_blurredSample.isNull() || m_blurredLevel != level) {
    m_blurredSample = QImage(sample.size(), QImage::Format_RGB32);
    imaging::GaussianBlurRGB32(sample.constBits(), sample.bytesPerLine(), m_blurredSample.bits(),
                               m_blurredSample.bytesPerLine(), sample.width(), sample.height(), level);
    m_blurredLevel = level;
  }
  return m_blurredSample;
}
