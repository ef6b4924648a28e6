#include "framework/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "framework/StringTable.h"

QString AfxAppCaption() { return AfxLoadString(afx::IDS_APP_TITLE); }

int AfxMessageBox(const QString& text, unsigned type) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(AfxAppCaption());
  // File names are plain text: "a<b>c.png" must not turn bold.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  if (type == MB_YESNOCANCEL) {
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      default: return IDCANCEL;
    }
  }
  box.setIcon(QMessageBox::Warning);
  // What a warning names (a file, an address) can be copied from it.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return IDOK;
}
