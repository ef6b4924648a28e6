#include "app/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/KelvoApp.h"
#include "app/MainFrame.h"
#include "framework/Controls.h"
#include "framework/DialogTemplate.h"
#include "resources/dialogs.h"
#include "resources/ids.h"
#include "resources/strings.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogDef& def = AboutBoxTemplate();
  setWindowTitle(QString::fromUtf8(def.caption));
  setFixedSize(BuildDialogControls(def, this));
  // The icon control shows the program icon at the standard icon size,
  // from its top-left corner, whatever the converted size of its cell.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->text().isEmpty() && GetDlgCtrlID(label) == -1) {
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setMinimumSize(32, 32);
      label->resize(label->size().expandedTo(QSize(32, 32)));
      label->setPixmap(ProgramIcon().pixmap(QSize(32, 32)));
    }
  }
  if (auto* ok = GetDlgItemAs<QPushButton>(this, ids::IDOK_BUTTON)) {
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  if (auto* home = GetDlgItemAs<QPushButton>(this, ids::ID_HOME_PAGE)) {
    // Handled by the application; the box stays open.
    connect(home, &QPushButton::clicked, this, [] {
      if (CKelvoApp* app = TheApp()) app->OnHomePage();
    });
  }
  OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
  if (auto* line = GetDlgItemAs<QLabel>(this, ids::IDC_VERSION_LINE)) {
    line->setText(QStringLiteral("Version ") + QLatin1String(kVersionText) + QStringLiteral(" (") +
                  QString::asprintf("%d", int(sizeof(void*) * 8)) + QString::fromUtf8("ビット版)"));
  }
  return true;
}
