#pragma once
#include <QWidget>

class QToolButton;

// Every control of a dialog or dialog bar carries its resource number;
// GetDlgItem finds it among a window's children.
void SetDlgCtrlID(QWidget* control, int id);
int GetDlgCtrlID(const QWidget* control);
QWidget* GetDlgItem(const QWidget* parent, int id);
template <typename T>
T* GetDlgItemAs(const QWidget* parent, int id) {
  return qobject_cast<T*>(GetDlgItem(parent, id));
}

// An up-down control: two arrow buttons over a position in a range. Each
// click (or arrow key) asks to move the position by ±1 through deltaPos
// before the position changes.
class CSpinButtonCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CSpinButtonCtrl(QWidget* parent = nullptr);

  void SetRange32(int low, int high);
  void GetRange32(int& low, int& high) const { low = m_low; high = m_high; }
  void SetPos32(int pos);
  int GetPos32() const { return m_pos; }

  // Presses the up (+1) or down (-1) arrow.
  void Step(int delta);

 signals:
  // Sent before the position moves; a handler may reset the position.
  void deltaPos(int delta);
  // Sent after the position moved (the buddy's text follows it).
  void positionChanged(int pos);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QToolButton* m_up;
  QToolButton* m_down;
  int m_low = 0;
  int m_high = 100;
  int m_pos = 0;
  int m_setCount = 0;
};
