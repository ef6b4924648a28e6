#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;
class CSpinButtonCtrl;

// Notification codes a dialog hands on to the set with a control's number,
// numbered as the window system numbers them.
enum SliderSetCode : int {
  kUpdateCommandUI = -1,   // an update query; extra is the CCmdUI*
  kButtonClicked = 0,
  kEditKillFocus = 0x0200,
  kEditChange = 0x0300,
  kTrackbarScroll = 0x0115,  // any trackbar notification: moved, pressed, released, a key
};

// A window that handles a sent message before the sender goes on.
class CMessageTarget {
 public:
  virtual intptr_t SendMessage(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;

 protected:
  ~CMessageTarget() = default;
};


// Ties a vertical trackbar (1008), an edit box (1009), its spin control
// (1010) and a "0" button (1011) of one dialog into one integer from
// minValue to maxValue. Whatever the user does on one control becomes
// `value`, shows on the others and is sent to the notify target as
// WM_SLIDERSET_CHANGED (sliderId, value).
//
// The set only reacts: its owner passes the controls' notifications to
// HandleCommand (see ConnectSliderSetNotifications).
class CSliderSet {
 public:
  CSliderSet() = default;
  CSliderSet(const CSliderSet&) = delete;
  CSliderSet& operator=(const CSliderSet&) = delete;
  virtual ~CSliderSet();

  // Binds the four controls of `owner` and starts at 0; the edit box's
  // first text is announced like any other.
  void Attach(QWidget* owner, CMessageTarget* notifyTarget);
  // Unbinds the controls; they stay as they are.
  void Detach();

  // One notification from the owner's controls; true when the set consumed
  // it and the owner must do nothing else with it.
  bool HandleCommand(int id, int code, void* extra);

  // Shows v on all three controls. Unless `announce`, nobody hears of it;
  // with it, the edit box's change announces v as typing would (rule E).
  void SetValue(int v, bool announce = false);

  int32_t attached = 0;               // the four controls are bound
  QWidget* owner = nullptr;           // the dialog holding the controls
  CMessageTarget* notifyTarget = nullptr;  // hears WM_SLIDERSET_CHANGED
  int sliderId = 0;
  int editId = 0;
  int spinId = 0;
  int zeroButtonId = 0;
  unsigned notifyMessage = 0;
  QPointer<QSlider> slider;           // position = maxValue - value: the top is the highest
  QPointer<QLineEdit> edit;
  QPointer<CSpinButtonCtrl> spin;     // the edit box's buddy: writes its position there
  QPointer<QPushButton> zeroButton;
  int minValue = 0;
  int maxValue = 80;
  int value = 0;
  int32_t updating = 0;               // set while the edit box is rewritten through the spin control

 private:
  void SetSliderPosition(int v);
  void SetSpinPosition(int v);  // the edit box follows, as a buddy does
  void Announce();
  std::vector<QMetaObject::Connection> m_buddyLinks;  // the spin control's hold on its buddy
  QPointer<QObject> m_buddyKeys;                      // up and down keys in the box press the arrows
};

// Passes the notifications of the set's four controls in `owner` to
// onCmdMsg(id, code), as the window system reports them to a dialog: every
// text change and the loss of focus of the edit box, a click on the "0"
// button, and every notification of the trackbar (it moved, was pressed or
// released, took a key).
void ConnectSliderSetNotifications(QWidget* owner, std::function<void(int id, int code)> onCmdMsg);
