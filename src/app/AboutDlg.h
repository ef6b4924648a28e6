#pragma once
#include <QDialog>

// The About box over template 100: the program's name, the version line and
// the home page button, which leaves the box open.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  bool OnInitDialog();
};
