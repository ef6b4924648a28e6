#include "detect/TextPrivate.h"

#include <cctype>

namespace detect {

bool LooksPrivate(const std::string& word) {
  int digits = 0, letters = 0, upper = 0, lower = 0, run = 0, longestRun = 0, dots = 0;
  bool at = false;
  for (char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
      ++digits;
      longestRun = ++run > longestRun ? run : longestRun;
      continue;
    }
    // Digits grouped by spaces, dashes or dots are one number to a reader.
    if (c != '-' && c != '.' && c != ' ') run = 0;
    if (std::isalpha(u)) {
      ++letters;
      upper += std::isupper(u) != 0;
      lower += std::islower(u) != 0;
    }
    at = at || c == '@';
    dots += c == '.';
  }
  // name@domain.tld
  if (at && dots >= 1 && letters >= 3) return true;
  // A phone number's group, an account or card number, an IP address.
  if (longestRun >= 5 || (digits >= 4 && dots >= 3)) return true;
  for (const char* prefix : {"ghp_", "gho_", "github_pat_", "sk_live_", "sk_test_", "pk_live_", "AKIA", "xox", "eyJ"}) {
    if (word.rfind(prefix, 0) == 0) return true;
  }
  // A key or session id: long, and mixing digits with letters of both cases
  // or digits with many letters, which no dictionary word does.
  const int length = int(word.size());
  return length >= 12 && digits >= 2 && letters >= 4 && (upper > 0 ? lower > 0 : true) && digits + letters >= length * 3 / 4;
}

}  // namespace detect
