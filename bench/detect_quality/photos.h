#pragma once
#include <QStringList>

// `velmora-detect-quality --photos`: words covered on photos of signs and
// documents, and false text frames per megapixel on outdoor photos without
// text, each for the part tuned on and the part kept aside.
int PhotoQuality(const QStringList& args);
