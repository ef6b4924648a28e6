#include "framework/DialogTemplate.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "framework/Controls.h"

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The average width of the Latin letters, as dialog units are defined.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX = qMax(1, (fm.horizontalAdvance(letters) / 26 + 1) / 2);
  baseY = qMax(1, fm.height());
}

int DialogUnits::x(int du) const { return (du * baseX + 2) / 4; }
int DialogUnits::y(int du) const { return (du * baseY + 4) / 8; }

QSize BuildDialogControls(const DialogDef& def, QWidget* parent) {
  // The templates name Windows faces ("MS Shell Dlg" 8, "MS UI Gothic" 9)
  // that stand there for the system's dialog font; none of them exists
  // here. Their counterpart is the font the controls inherit from the
  // application, the desktop's user-interface font: the units are measured
  // from the very font the labels and boxes draw their text in, so the
  // Japanese texts fit their cells at whatever size the user chose.
  const DialogUnits du(parent->font());
  for (const ControlDef& c : def.controls) {
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    int height = du.y(c.h);
    switch (c.type) {
      case CtrlType::Label:
      case CtrlType::Icon: w = new QLabel(text, parent); break;
      case CtrlType::ComboDropDown: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        height = du.y(14);  // the template's height includes the drop-down list
        w = combo;
        break;
      }
      case CtrlType::Spin: w = new CSpinButtonCtrl(parent); break;
      case CtrlType::Edit:
      case CtrlType::EditReadOnly: {
        auto* edit = new QLineEdit(text, parent);
        if (c.type == CtrlType::EditReadOnly) {
          // Read-only boxes wear the window's colour, so that nobody tries
          // to type into them.
          edit->setReadOnly(true);
          QPalette palette = edit->palette();
          palette.setColor(QPalette::Base, palette.color(QPalette::Window));
          edit->setPalette(palette);
        }
        w = edit;
        break;
      }
      case CtrlType::Button:
      case CtrlType::DefButton: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(c.type == CtrlType::DefButton);
        button->setAutoDefault(false);
        w = button;
        break;
      }
      case CtrlType::Slider: w = new QSlider(Qt::Vertical, parent); break;
      case CtrlType::Frame: {
        auto* label = new QLabel(parent);
        label->setFrameShape(QFrame::StyledPanel);
        w = label;
        break;
      }
    }
    if (c.id != -1) SetDlgCtrlID(w, c.id);
    w->setGeometry(du.x(c.x), du.y(c.y), du.x(c.w), height);
  }
  return QSize(du.x(def.w), du.y(def.h));
}
