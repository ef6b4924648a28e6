/*
 * Tags dialog controls with their numbers and implements the up-down control. The number is stored
 * twice: as a property, to be read back, and in the object name, which GetDlgItem searches for.
 * Clicks and arrow keys meet in Step, which lets a deltaPos handler place the position and
 * otherwise moves it through SetPos32.
 */
#include "framework/Controls.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

void SetDlgCtrlID(QWidget* control, int id) {
  control->setProperty("ctrlId", id);
  control->setObjectName(QStringLiteral("ctrl%1").arg(id));
}

int GetDlgCtrlID(const QWidget* control) {
  const QVariant v = control->property("ctrlId");
  return v.isValid() ? v.toInt() : -1;
}

QWidget* GetDlgItem(const QWidget* parent, int id) {
  if (!parent) return nullptr;
  return parent->findChild<QWidget*>(QStringLiteral("ctrl%1").arg(id));
}

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_up = new QToolButton(this);
  m_down = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {m_up, m_down}) {
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A click on an arrow leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
  setFocusPolicy(Qt::TabFocus);
}

void CSpinButtonCtrl::SetRange32(int low, int high) {
  m_low = low;
  m_high = high;
  // The ends are ordered first because low may exceed high. A position clamped here sends no
  // positionChanged.
  m_pos = qBound(qMin(low, high), m_pos, qMax(low, high));
}

void CSpinButtonCtrl::SetPos32(int pos) {
  m_pos = qBound(qMin(m_low, m_high), pos, qMax(m_low, m_high));
  // Counts calls, not changes, so Step also notices a handler that set the same position again.
  ++m_setCount;
  emit positionChanged(m_pos);
}

void CSpinButtonCtrl::Step(int delta) {
  if (!isEnabled()) return;
  const int setsBefore = m_setCount;
  emit deltaPos(delta);
  if (m_setCount != setsBefore) return;  // the handler placed the position itself
  // At 100 in a range of 0 to 100, a step of +1 gives 100 again, and no positionChanged follows.
  const int next = qBound(qMin(m_low, m_high), m_pos + delta, qMax(m_low, m_high));
  if (next != m_pos) SetPos32(next);
}

void CSpinButtonCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up) Step(+1);
  else if (event->key() == Qt::Key_Down) Step(-1);
  else QWidget::keyPressEvent(event);
}

void CSpinButtonCtrl::wheelEvent(QWheelEvent* event) { event->ignore(); }
