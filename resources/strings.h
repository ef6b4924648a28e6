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
// The status bar's note on a picture whose file was cut short.
inline constexpr const char* kIncompletePictureText =
    "この画像はデータが途中で切れています。欠けた部分は灰色で表示されます。";
