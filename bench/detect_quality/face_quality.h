#pragma once
// The face detector's own measurement: `velmora-detect-quality --faces`.
// Faces per pose, size and turn, on real photos and on crowds of face
// crops drawn over photos, for the part the settings were tuned on and for
// the part kept aside; false frames per megapixel on photos without faces.
#include <QStringList>

int FaceQuality(const QStringList& args);
