#pragma once
#include <QString>

// The framework's own texts (the untitled name, the caption of message
// boxes, the file-error messages) live in the program's string table under
// the framework's standard numbers. The program hands its table over as
// data; the framework knows nothing else of the program's resources.
namespace afx {
constexpr int IDS_APP_TITLE = 57344;
constexpr int AFX_IDS_UNTITLED = 61443;
constexpr int AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
constexpr int AFX_IDP_FILE_NONE = 61856;  // + the cause of the file error
}  // namespace afx

using StringTableFn = QString (*)(int id);

// Sets the table the framework's texts are looked up in.
void AfxSetStringTable(StringTableFn table);
// The text of `id`; empty when no table is set or it has no such text.
QString AfxLoadString(int id);
