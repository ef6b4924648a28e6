// The zoom box and its arrows on the dialog bar.
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "document/KelvoDoc.h"
#include "framework/Controls.h"
#include "resources/ids.h"
#include "view/KelvoView.h"

namespace {

constexpr int kSpinRest = 50000;  // the arrows' position between steps

// Reads a number the way the C library's wcstod does: leading white space,
// then the longest prefix that forms a decimal number (sign, digits, one
// ".", an exponent); no such prefix gives 0, anything after it (a "%") is
// ignored. The decimal point is always ".", whatever the user's locale.
// Out of range, the result is infinite (too large) or 0 (too small).
double ReadLeadingNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  std::string a;  // the rest, non-ASCII characters as a stop mark
  for (; i < text.size(); ++i) a += text[i].unicode() < 128 ? char(text[i].unicode()) : '\x01';
  const auto digit = [&a](size_t k) { return k < a.size() && a[k] >= '0' && a[k] <= '9'; };

  size_t k = 0;
  const bool negative = k < a.size() && a[k] == '-';
  if (k < a.size() && (a[k] == '+' || a[k] == '-')) ++k;
  const size_t intBegin = k;
  while (digit(k)) ++k;
  const size_t intEnd = k;
  size_t mantissaEnd = intEnd;
  if (k < a.size() && a[k] == '.') {
    size_t j = k + 1;
    while (digit(j)) ++j;
    if (intEnd > intBegin || j > k + 1) mantissaEnd = j;
  }
  if (mantissaEnd == intBegin) return 0.0;
  size_t end = mantissaEnd;
  long exponent = 0;
  if (end < a.size() && (a[end] == 'e' || a[end] == 'E')) {
    size_t j = end + 1;
    const bool expNegative = j < a.size() && a[j] == '-';
    if (j < a.size() && (a[j] == '+' || a[j] == '-')) ++j;
    if (digit(j)) {
      for (; digit(j); ++j) exponent = std::min(exponent * 10 + (a[j] - '0'), 1000000000L);
      if (expNegative) exponent = -exponent;
      end = j;
    }
  }

  double value = 0.0;
  const char* first = a.data() + intBegin;  // from_chars takes no sign
  const auto result = std::from_chars(first, a.data() + end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // The decimal order of the first significant digit tells which way.
    long order = 0;
    for (size_t p = intBegin; p < mantissaEnd; ++p) {
      if (a[p] < '1' || a[p] > '9') continue;
      order = p < intEnd ? long(intEnd - p - 1) : -long(p - intEnd);
      break;
    }
    value = order + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

// To single precision; beyond its range a value becomes infinite rather
// than undefined.
float ToFloat(double v) {
  if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return float(v);
}

// The box's focus loss, told to a callback. A popup opening is no loss:
// the box keeps the focus while its list is down.
class FocusLossWatcher : public QObject {
 public:
  FocusLossWatcher(QObject* parent, std::function<void()> onLoss)
      : QObject(parent), m_onLoss(std::move(onLoss)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) ShowTextStart(qobject_cast<QComboBox*>(watched));
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      m_onLoss();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Tabbing in selects the whole number, which leaves the caret, and so
  // the shown part, at its end: the caret goes to the start, the number
  // stays selected. Done once the box has finished its own focus handling.
  static void ShowTextStart(QComboBox* box) {
    QLineEdit* edit = box ? box->lineEdit() : nullptr;
    if (!edit) return;
    QMetaObject::invokeMethod(edit, [edit] {
      const int length = int(edit->text().size());
      if (length > 0 && edit->selectedText() == edit->text()) edit->setSelection(length, -length);
    }, Qt::QueuedConnection);
  }
  std::function<void()> m_onLoss;
};

}  // namespace

void CKelvoView::ConnectBarControls() {
  if (m_barConnected) return;
  QComboBox* box = ZoomBox();
  CSpinButtonCtrl* spin = ZoomSpin();
  if (!box || !spin) return;
  m_barConnected = true;
  connect(box, &QComboBox::activated, this, &CKelvoView::OnZoomSelChange);
  if (QLineEdit* edit = box->lineEdit()) {
    // textEdited: the user's typing only, never the view's own writing.
    connect(edit, &QLineEdit::textEdited, this, &CKelvoView::OnZoomEditChange);
  }
  box->installEventFilter(new FocusLossWatcher(this, [this] { ShowZoomText(); }));
  connect(spin, &CSpinButtonCtrl::deltaPos, this, &CKelvoView::OnZoomDeltaPos);
}

void CKelvoView::ShowZoomText() {
  QComboBox* box = ZoomBox();
  if (!box) return;
  settingZoomText = 1;
  box->setEditText(QString::asprintf("%f", double(zoom)));
  // The box is narrower than the six decimals: show the number's start,
  // also while the box has the focus.
  if (box->lineEdit()) box->lineEdit()->setCursorPosition(0);
  settingZoomText = 0;
}

void CKelvoView::OnZoomSelChange(int index) {
  if (index == 0) {
    SetZoom(100.0f, -1, -1, true);
  } else if (index == 1) {
    SetZoom(FitZoom(), -2, -2, true);
  } else {
    return;
  }
  // The box writes the chosen item's text after telling us; the number
  // replaces it once the box is done.
  PostMessage(ids::WM_SHOW_ZOOM_TEXT);
}

void CKelvoView::OnZoomEditChange(const QString& text) {
  if (settingZoomText || !CurrentState()) return;
  const float value = ToFloat(ReadLeadingNumber(text));
  // Any positive number, applied while typing; the text is left alone.
  if (value > 0.0f) SetZoom(value, -1, -1, false);
}

void CKelvoView::OnZoomDeltaPos(int delta) {
  const auto z = float(std::pow(105.0, delta) / std::pow(100.0, delta) * double(zoom));
  const float clamped = (z >= 1000.0f || std::isnan(z)) ? 1000.0f : (z <= 5.0f ? 5.0f : z);
  SetZoom(clamped, -1, -1, true);
  // Back to the middle, so the arrows never reach an end of their range.
  if (CSpinButtonCtrl* spin = ZoomSpin()) spin->SetPos32(kSpinRest);
}
