#pragma once
#include <QString>
#include <cstdint>

// Reads an integer the way the C library's _wtoi does: leading white space,
// an optional sign, digits; no digits give 0, anything after them is
// ignored ("12abc" is 12), and values beyond 32 bits stop at the limit.
int32_t ReadLeadingInt(const QString& text);
