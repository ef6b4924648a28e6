#include "dialogs/SliderSet.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <algorithm>
#include <climits>

#include "framework/CmdUI.h"
#include "framework/Controls.h"
#include "framework/TextNumbers.h"
#include "resources/ids.h"

namespace {

// Paints an upside-down vertical trackbar as the plain one it shows: the
// same handle place, the fill below the handle. Only painting changes;
// positions, keys and hit tests stay the slider's own.
class LevelFillStyle : public QProxyStyle {
 public:
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Vertical || slider->upsideDown) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    QStyleOptionSlider mirrored(*slider);
    mirrored.upsideDown = true;
    mirrored.sliderPosition = slider->maximum - (slider->sliderPosition - slider->minimum);
    mirrored.sliderValue = slider->maximum - (slider->sliderValue - slider->minimum);
    QProxyStyle::drawComplexControl(control, &mirrored, painter, widget);
  }
};


// Hands the events of one widget to a function; the hook dies with the
// widget it watches.
class EventHook : public QObject {
 public:
  EventHook(QWidget* watched, std::function<bool(QEvent*)> handler)
      : QObject(watched), m_handler(std::move(handler)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    return watched == parent() && m_handler(event);
  }

 private:
  std::function<bool(QEvent*)> m_handler;
};

}  // namespace


CSliderSet::~CSliderSet() { Detach(); }

void CSliderSet::Attach(QWidget* ownerWindow, CMessageTarget* target) {
  owner = ownerWindow;
  notifyTarget = target;
  sliderId = ids::IDC_LEVEL_SLIDER;
  editId = ids::IDC_LEVEL_EDIT;
  spinId = ids::IDC_LEVEL_SPIN;
  zeroButtonId = ids::IDC_LEVEL_ZERO;
  notifyMessage = ids::WM_SLIDERSET_CHANGED;
  minValue = 0;
  maxValue = 80;
  value = 0;

  slider = GetDlgItemAs<QSlider>(owner, sliderId);
  edit = GetDlgItemAs<QLineEdit>(owner, editId);
  spin = GetDlgItemAs<CSpinButtonCtrl>(owner, spinId);
  zeroButton = GetDlgItemAs<QPushButton>(owner, zeroButtonId);
  if (!slider || !edit || !spin || !zeroButton) {
    Detach();
    return;
  }
  // Win32 draws a vertical trackbar with its lowest position at the top;
  // with the value read upside down, the top is then the highest value and
  // the up key raises it.
  slider->setInvertedAppearance(true);
  slider->setInvertedControls(true);
  // Drawn so, the groove's fill would run from the top down to the handle,
  // full at level 0; drawn mirrored it grows with the level.
  if (!slider->property("velmora_level_fill").toBool()) {
    auto* style = new LevelFillStyle;
    style->setParent(slider);
    slider->setStyle(style);
    slider->setProperty("velmora_level_fill", true);
  }

  // The first text is announced. Qt reports no change when the box already
  // reads "0" (a dialog shown again); the set hears it all the same.
  if (edit->text() == QStringLiteral("0")) HandleCommand(editId, kEditChange, nullptr);
  else edit->setText(QStringLiteral("0"));

  // The spin control is the edit box's buddy: its position is written into
  // the box as decimal text, its arrows step from the number the box holds
  // (which `value` always is, once read), and the up and down keys in the
  // box press its arrows.
  m_buddyLinks.push_back(QObject::connect(spin, &CSpinButtonCtrl::positionChanged, edit,
                                          [box = edit](int pos) { box->setText(QString::number(pos)); }));
  m_buddyLinks.push_back(QObject::connect(spin, &CSpinButtonCtrl::deltaPos, edit, [this](int delta) {
    SetSpinPosition(std::clamp(value + delta, minValue, maxValue));
  }));
  m_buddyKeys = new EventHook(edit, [this](QEvent* event) {
    if (!attached || event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    spin->Step(key == Qt::Key_Up ? +1 : -1);
    return true;
  });

  slider->setRange(0, maxValue - minValue);
  spin->SetRange32(minValue, maxValue);
  SetSpinPosition(0);
  SetSliderPosition(value);
  attached = 1;
}

void CSliderSet::Detach() {
  for (const QMetaObject::Connection& link : m_buddyLinks) QObject::disconnect(link);
  m_buddyLinks.clear();
  delete m_buddyKeys;
  slider = nullptr;
  edit = nullptr;
  spin = nullptr;
  zeroButton = nullptr;
  attached = 0;
}

bool CSliderSet::HandleCommand(int id, int code, void* extra) {
  if (!slider || !edit || !spin || !zeroButton) return false;
  if (id == editId) {
    if (code == kEditChange) {  // rule E
      if (updating) return true;
      value = std::clamp(ReadLeadingInt(edit->text()), minValue, maxValue);
      SetSliderPosition(value);
      Announce();
      return true;
    }
    if (code == kEditKillFocus) {  // rule K: the box shows the value in plain decimal
      updating = 1;
      SetSpinPosition(value);
      updating = 0;
    }
    return false;
  }
  if (id == sliderId) {  // rule T
    const int read = maxValue - slider->value();
    if (read != value) {
      value = read;
      updating = 1;
      SetSpinPosition(value);
      updating = 0;
      Announce();
    }
    return true;
  }
  if (id == zeroButtonId) {  // rule Z
    if (code == kButtonClicked) {
      // The box then reads "0", and rule E takes it from there.
      SetSpinPosition(0);
      return false;
    }
    if (code == kUpdateCommandUI) {
      if (extra) static_cast<CCmdUI*>(extra)->Enable(true);
      return true;
    }
  }
  return false;
}

void CSliderSet::SetValue(int v, bool announce) {
  value = v;
  updating = announce ? 0 : 1;
  SetSpinPosition(v);
  updating = 0;
  SetSliderPosition(v);
}

void CSliderSet::SetSliderPosition(int v) {
  if (slider) slider->setValue(std::clamp(maxValue - v, 0, maxValue - minValue));
}

void CSliderSet::SetSpinPosition(int v) {
  if (spin) spin->SetPos32(v);
}

void CSliderSet::Announce() {
  if (notifyTarget) notifyTarget->SendMessage(notifyMessage, uintptr_t(sliderId), intptr_t(value));
}

void ConnectSliderSetNotifications(QWidget* owner, std::function<void(int id, int code)> onCmdMsg) {
  auto* slider = GetDlgItemAs<QSlider>(owner, ids::IDC_LEVEL_SLIDER);
  auto* edit = GetDlgItemAs<QLineEdit>(owner, ids::IDC_LEVEL_EDIT);
  auto* zero = GetDlgItemAs<QPushButton>(owner, ids::IDC_LEVEL_ZERO);
  if (edit) {
    QObject::connect(edit, &QLineEdit::textChanged, owner,
                     [onCmdMsg] { onCmdMsg(ids::IDC_LEVEL_EDIT, kEditChange); });
    new EventHook(edit, [onCmdMsg](QEvent* event) {
      if (event->type() == QEvent::FocusOut) onCmdMsg(ids::IDC_LEVEL_EDIT, kEditKillFocus);
      return false;
    });
  }
  if (zero) {
    QObject::connect(zero, &QPushButton::clicked, owner,
                     [onCmdMsg] { onCmdMsg(ids::IDC_LEVEL_ZERO, kButtonClicked); });
  }
  if (slider) {
    const auto trackbar = [onCmdMsg] { onCmdMsg(ids::IDC_LEVEL_SLIDER, kTrackbarScroll); };
    QObject::connect(slider, &QSlider::valueChanged, owner, trackbar);
    QObject::connect(slider, &QSlider::sliderPressed, owner, trackbar);
    QObject::connect(slider, &QSlider::sliderReleased, owner, trackbar);
    QObject::connect(slider, &QSlider::actionTriggered, owner, trackbar);
  }
}
