/*
 * Scans the text once, left to right, building the magnitude in 64 bits before applying sign and
 * limits.
 */
#include "framework/TextNumbers.h"

#include <algorithm>

int32_t ReadLeadingInt(const QString& text) {
  int i = 0;
  const int n = int(text.size());
  while (i < n && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t magnitude = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping at 2^31 after each digit prevents overflow on long input, yet keeps -2147483648
    // reachable.
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i].unicode() - u'0'), int64_t(INT32_MAX) + 1);
  }
  return int32_t(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}
