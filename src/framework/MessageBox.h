#pragma once
#include <QString>

class QWidget;

// Message boxes with the program's caption: OK-only boxes get the warning
// icon, the Yes/No/Cancel question the question icon.
enum MessageBoxType : unsigned { MB_OK = 0x0, MB_YESNOCANCEL = 0x3 };
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

int AfxMessageBox(const QString& text, unsigned type = MB_OK);

// The caption every message box carries.
QString AfxAppCaption();
