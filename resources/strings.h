#pragma once
#include <QString>

// The string table: LoadString returns the text of a string resource, or an
// empty string for a number that has none. Command strings hold the
// status-bar line, "\n", then the tool tip.
QString LoadString(int id);

// The two parts of a command string.
QString CommandPrompt(int id);   // first line: the status-bar text
QString CommandTip(int id);      // second line: the tool tip

// The version text shown in the About box and sent to the home page.
inline constexpr const char* kVersionText = "1.1.0.1";
