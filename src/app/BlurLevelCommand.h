#pragma once
#include <QImage>

#include "dialogs/BlurLevelDialog.h"

class CKelvoDoc;
class CKelvoView;
class CMainFrame;

// The blur level dialog's piece of the document's picture: at most
// width × height pixels, centred on the last frame (on the picture's centre
// without frames) and pushed back inside the picture at its edges, in
// 32-bit RGB. With an odd width or height the piece is a pixel smaller
// unless it lies against an edge. Null without a picture.
QImage MakeBlurSample(const CKelvoDoc* doc, int width, int height);

// What the level dialog previews: MakeBlurSample's piece, unless the last
// frame is larger than width × height; then the whole frame (and the
// picture around it as far as the preview reaches), shrunk to fit. The
// hidden area (the frames' inside or outside) is marked, so the preview
// shows the picture as it will look. Null without a picture.
CBlurLevelDialog::Preview MakeLevelPreview(const CKelvoDoc* doc, int width, int height);

// Command 32891 ("変更" on the dialog bar): opens the blur level dialog at
// the number in the dialog bar's box 32889, not at the current state's
// level (undo leaves the box alone). A level accepted that differs from the
// state's is stored, shown in the box, painted and recorded as a change of
// kind 4. Without a picture the dialog still opens, and OK changes nothing.
void OnChangeBlurLevel(CKelvoView* view);

// Makes the "変更" button of `frame`'s dialog bar run OnChangeBlurLevel for
// `view`. Registering the same button again changes nothing.
void RegisterBlurLevelCommand(CMainFrame* frame, CKelvoView* view);
