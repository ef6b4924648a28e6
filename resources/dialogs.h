#pragma once
// The program's dialog templates, as data for the framework to lay out.
#include "framework/DialogTemplate.h"

// Template 310: the dialog bar under the tool bar.
const DialogDef& DialogBarTemplate();
// Template 100: the About box.
const DialogDef& AboutBoxTemplate();
// Template 313: the blur level dialog.
const DialogDef& BlurLevelDialogTemplate();
