#include "detect/Private.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <regex>
#include <utility>

namespace detect {
namespace {

// ---------------------------------------------------------------------------
// A line as one string, each byte knowing the glyph it came from.

struct Source {
  int line = -1, glyph = -1;  // -1: a blank put between words
};

struct Flat {
  std::string s;
  std::vector<Source> at;  // one per byte of s
  void Add(const std::string& text, Source from) {
    s += text;
    at.insert(at.end(), text.size(), from);
  }
  void Append(const Flat& other) {
    s += other.s;
    at.insert(at.end(), other.at.begin(), other.at.end());
  }
};

struct Line {
  Flat flat;
  std::vector<DetailBox> glyphs;
  float x = 0, y = 0, width = 0, height = 0;
  float cell = 0;  // the step of a grid all its glyphs stand on, else 0
};

// Glyphs on a grid of equal steps (a terminal's cells): every glyph's
// middle lies on the grid, far along the line and across its blanks too.
// Proportional print drifts off it within a word or two; its digits alone
// would not, so the whole line is judged.
float GridStep(const std::vector<DetailBox>& glyphs, size_t least = 8) {
  if (glyphs.size() < least) return 0;
  std::vector<float> mids;
  for (const DetailBox& g : glyphs) mids.push_back(g.x + g.width / 2);
  std::vector<float> steps;
  for (size_t k = 1; k < mids.size(); ++k) steps.push_back(mids[k] - mids[k - 1]);
  std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
  const float guess = steps[steps.size() / 2];
  const float span = mids.back() - mids.front();
  const float cells = guess > 2 ? std::round(span / guess) : 0;
  if (cells < float(least) - 1) return 0;
  const float cell = span / cells;
  for (float m : mids) {
    const float along = (m - mids.front()) / cell;
    if (std::abs(along - std::round(along)) >= 0.15f) return 0;
  }
  return cell;
}

// Decodes one code point; `i` moves past it. Broken bytes come out as
// themselves, one at a time.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (i + size_t(extra) >= s.size() + (extra ? 0 : 1)) extra = 0;
  uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) {
      extra = 0;
      cp = b;
      break;
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  i += size_t(extra) + 1;
  return cp;
}

void PutCodePoint(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Japanese text sets numbers and addresses in full-width forms, and the
// reading gives the long-vowel mark or a minus sign where a hyphen is meant:
// the patterns see them as plain ASCII.
std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp == 0x3000) cp = ' ';
    if ((cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0x30FC) cp = '-';
    PutCodePoint(cp, out);
  }
  return out;
}

int CodePoints(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    NextCodePoint(s, i);
    ++n;
  }
  return n;
}

// The Japanese model reads stray symbols into Latin words: a circled digit
// inside the "@" of an address, a mark of punctuation in a token. In a word
// that is otherwise plain ASCII, a symbol of that range is such a misreading
// and is left out, so the pattern sees the word as printed. The postal
// mark is no misreading.
bool StraySymbols(const std::string& plainWord) {
  int ascii = 0, all = 0;
  for (size_t i = 0; i < plainWord.size(); ++all) ascii += NextCodePoint(plainWord, i) < 0x80;
  return all >= 4 && ascii * 5 >= all * 4;
}
bool Stray(uint32_t cp) { return cp >= 0x2000 && cp < 0x3400 && cp != 0x3012; }

// A middle dot or a bullet set between two things ("203.0.113.9・device")
// parts them as a blank would: left out, the address would run into the
// next word and match nothing.
bool Separator(uint32_t cp) { return cp == 0x30FB || cp == 0x2022 || cp == 0x2027 || cp == 0x2219 || cp == 0x22C5; }

std::string WithoutStray(const std::string& plain) {
  std::string out;
  for (size_t i = 0; i < plain.size();) {
    const size_t from = i;
    const uint32_t cp = NextCodePoint(plain, i);
    if (Separator(cp)) out += ' ';
    else if (!Stray(cp)) out += plain.substr(from, i - from);
  }
  return out;
}

Line Flatten(const TextLine& in, int index) {
  Line line;
  line.x = in.x;
  line.y = in.y;
  line.width = in.width;
  line.height = in.height;
  for (const Word& word : in.words) {
    if (!line.flat.s.empty()) line.flat.Add(" ", Source{});
    const bool stray = StraySymbols(Plain(word.text));
    if (!word.glyphs.empty()) {
      for (const Glyph& g : word.glyphs) {
        line.flat.Add(stray ? WithoutStray(Plain(g.text)) : Plain(g.text), Source{index, int(line.glyphs.size())});
        line.glyphs.push_back({g.x, g.y, g.width, g.height});
      }
      continue;
    }
    // A word without its glyphs: each character gets an even share of the
    // word's box.
    const int n = std::max(1, CodePoints(word.text));
    int k = 0;
    for (size_t i = 0; i < word.text.size(); ++k) {
      const size_t from = i;
      NextCodePoint(word.text, i);
      const std::string plain = Plain(word.text.substr(from, i - from));
      line.flat.Add(stray ? WithoutStray(plain) : plain, Source{index, int(line.glyphs.size())});
      line.glyphs.push_back({word.x + word.width * float(k) / float(n), word.y, word.width / float(n), word.height});
    }
  }
  line.cell = GridStep(line.glyphs);
  return line;
}

// ---------------------------------------------------------------------------
// The patterns. Each adds the byte ranges it matched in one string.

struct Hit {
  Detail kind;
  size_t begin, end;
  int rank;  // lower wins where two hits overlap
};

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Alnum(char c) { return Digit(c) || Alpha(c); }
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
char Lower(char c) { return Upper(c) ? char(c - 'A' + 'a') : c; }

std::string Lowered(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

int DigitCount(const std::string& s, size_t b, size_t e) {
  int n = 0;
  for (size_t i = b; i < e; ++i) n += Digit(s[i]);
  return n;
}

// Ranks, in the order overlapping hits are preferred: the most specific
// form first, so a URL's password is one URL and not an e-mail address.
enum Rank : int { kRankPem, kRankUrl, kRankKey, kRankEmail, kRankIban, kRankCard, kRankIp, kRankPhone,
                  kRankPostal, kRankBirth, kRankLabelled, kRankRandom, kRankWord };

template <typename Each>
void ForEachMatch(const std::string& s, const std::regex& re, Each each) {
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    each(size_t(it->position(0)), size_t(it->position(0) + it->length(0)));
  }
}

// Whether `part` can end an address's domain after a blank the reader put
// behind its dot ("example. fr"): a common top-level domain, or a country's
// two letters that are no English word.
bool TopLevelAfterBlank(const std::string& part) {
  for (const char* known : {"com", "org", "net", "edu", "gov", "io", "info", "biz", "dev", "app", "mail", "example",
                            "test", "local", "internal", "cloud", "tech", "online", "site", "shop", "xyz"}) {
    if (part == known) return true;
  }
  if (part.size() != 2 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return false;
  }
  for (const char* word : {"am", "an", "as", "at", "be", "by", "do", "go", "he", "if", "in", "is", "it", "me",
                           "my", "no", "of", "on", "or", "so", "to", "up", "us", "we"}) {
    if (part == word) return false;
  }
  return true;
}

void FindEmails(const std::string& s, std::vector<Hit>& hits) {
  const auto local = [](char c) { return Alnum(c) || std::strchr("._%+-'", c) != nullptr; };
  const auto domain = [](char c) { return Alnum(c) || c == '-' || c == '.'; };
  const auto lowerWord = [](char c) { return (c >= 'a' && c <= 'z') || Digit(c); };
  for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + 1)) {
    size_t l = at, r = at + 1;
    for (;;) {
      while (l > 0 && local(s[l - 1])) --l;
      // "yuki. tanabe@": the reader's blank after a dot of the name.
      if (l >= 3 && s[l - 1] == ' ' && s[l - 2] == '.' && lowerWord(s[l - 3]) && l < at && lowerWord(s[l])) {
        l -= 2;
        continue;
      }
      break;
    }
    for (;;) {
      while (r < s.size() && domain(s[r])) ++r;
      if (r + 1 < s.size() && s[r] == ' ' && s[r - 1] == '.' && r > at + 2) {
        size_t e = r + 1;
        while (e < s.size() && Alpha(s[e])) ++e;
        if ((e >= s.size() || !domain(s[e])) && TopLevelAfterBlank(s.substr(r + 1, e - r - 1))) {
          r = e;
          continue;
        }
      }
      // "billing .example": the blank before the dot.
      if (r + 2 < s.size() && s[r] == ' ' && s[r + 1] == '.' && r > at + 1 && Alnum(s[r - 1])) {
        size_t e = r + 2;
        while (e < s.size() && Alpha(s[e])) ++e;
        if ((e >= s.size() || !domain(s[e])) && TopLevelAfterBlank(s.substr(r + 2, e - r - 2))) {
          r = e;
          continue;
        }
      }
      break;
    }
    while (l < at && (s[l] == '.' || s[l] == '\'')) ++l;
    while (r > at + 1 && (s[r - 1] == '.' || s[r - 1] == '-')) --r;
    if (l == at || r == at + 1) continue;
    // The user name in a URL ("https://user@host") is no address.
    if (l >= 3 && s.compare(l - 3, 3, "://") == 0) continue;
    std::string host = s.substr(at + 1, r - at - 1);
    host.erase(std::remove(host.begin(), host.end(), ' '), host.end());
    const size_t dot = host.rfind('.');
    if (dot == std::string::npos || dot == 0 || host.find("..") != std::string::npos) continue;
    const std::string top = host.substr(dot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), Alpha)) continue;
    hits.push_back({Detail::Email, l, r, kRankEmail});
  }
  // The reader takes the "@" of an address for a "Q", a "G" or a "©"
  // ("alertsQnorthwind.example"): such a letter between a user name and a
  // domain with a dot and a top-level domain of letters is the "@".
  static const std::regex misread(
      R"((?:^|[\s=<>"'(:,;])([a-z0-9][a-zA-Z0-9._%+\-]*[a-z0-9])(?:QQ|Q|G)([a-z][a-z0-9\-]*(?:\.[a-z0-9\-]+)*\.[a-z]{2,})(?![A-Za-z0-9@]))");
  // "©" and "®" (two bytes each) as "QQ", so the offsets stay the line's.
  std::string marks = s;
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    if (marks[i] == '\xC2' && (marks[i + 1] == '\xA9' || marks[i + 1] == '\xAE')) marks[i] = marks[i + 1] = 'Q';
  }
  for (auto it = std::sregex_iterator(marks.begin(), marks.end(), misread); it != std::sregex_iterator(); ++it) {
    const size_t b = size_t(it->position(1)), e = size_t(it->position(2) + it->length(2));
    if (s.find('@', b) < e) continue;  // an address read right is matched above
    hits.push_back({Detail::Email, b, e, kRankEmail});
  }
}

bool BoundaryBefore(const std::string& s, size_t b) {
  return b == 0 || !(Alnum(s[b - 1]) || s[b - 1] == '+' || s[b - 1] == '_' ||
                     ((s[b - 1] == '-' || s[b - 1] == '.') && b >= 2 && Digit(s[b - 2])));
}
bool BoundaryAfter(const std::string& s, size_t e) {
  return e >= s.size() || !(Digit(s[e]) || s[e] == '_' ||
                            ((s[e] == '-' || s[e] == '.') && e + 1 < s.size() && Digit(s[e + 1])));
}

void FindPhones(const std::string& s, std::vector<Hit>& hits) {
  // International, with the country code after a plus: 8 to 15 digits.
  static const std::regex international(R"(\+\d{1,3}(?:[ .\-]?(?:\(\d{1,4}\)|\d{1,5})){1,6})");
  // North American: (212) 555-0147, 212-555-0147, 1-800-555-0199; a bare
  // run of ten digits is no phone number of its own.
  static const std::regex american(R"((?:1[ .\-])?(?:\([2-9]\d{2}\)[ .\-]?|[2-9]\d{2}[ .\-])[2-9]\d{2}[ .\-]\d{4})");
  // The reader sets blanks between the digits of a short group when its
  // glyphs stand apart ("(212) 5 5 5-0187"): with the area code's
  // parentheses the form is still plain.
  static const std::regex americanSpaced(R"(\([2-9]\d{2}\) ?[2-9](?: ?\d){2} ?[.\-] ?\d(?: ?\d){3})");
  // Japanese fixed, mobile and free-dial numbers, grouped by hyphens,
  // blanks or the area code's parentheses; mobile and free-dial numbers
  // also written without.
  static const std::regex japanese(R"(0\d{1,4}(?:[ \-]|\(|\)|-\(|\)-)\d{1,4}(?:[ \-]|\))\d{3,4})");
  static const std::regex japaneseBare(R"(0[5789]0\d{8}|0120\d{6}|0800\d{7})");
  ForEachMatch(s, international, [&](size_t b, size_t e) {
    // A lone digit after the number is the next cell of a table, not a
    // group of its own ("+351 912 345 678 3").
    if (e >= b + 3 && Digit(s[e - 1]) && s[e - 2] == ' ' && Digit(s[e - 3])) e -= 2;
    const int digits = DigitCount(s, b, e);
    if (digits >= 8 && digits <= 15 && BoundaryBefore(s, b) && BoundaryAfter(s, e)) {
      hits.push_back({Detail::Phone, b, e, kRankPhone});
    }
  });
  ForEachMatch(s, american, [&](size_t b, size_t e) {
    if (BoundaryBefore(s, b) && BoundaryAfter(s, e)) hits.push_back({Detail::Phone, b, e, kRankPhone});
  });
  ForEachMatch(s, americanSpaced, [&](size_t b, size_t e) {
    if (BoundaryAfter(s, e)) hits.push_back({Detail::Phone, b, e, kRankPhone});
  });
  ForEachMatch(s, japanese, [&](size_t b, size_t e) {
    const int digits = DigitCount(s, b, e);
    const std::string head = s.substr(b, 4);
    const bool eleven = head.compare(0, 3, "050") == 0 || head.compare(0, 3, "070") == 0 ||
                        head.compare(0, 3, "080") == 0 || head.compare(0, 3, "090") == 0 || head == "0800";
    if ((digits == 10 || (digits == 11 && eleven)) && BoundaryBefore(s, b) && BoundaryAfter(s, e)) {
      hits.push_back({Detail::Phone, b, e, kRankPhone});
    }
  });
  ForEachMatch(s, japaneseBare, [&](size_t b, size_t e) {
    if (BoundaryBefore(s, b) && BoundaryAfter(s, e)) hits.push_back({Detail::Phone, b, e, kRankPhone});
  });
}

// Runs of digits in groups (blanks or hyphens between them): the longest
// span of whole groups with 13 to 19 digits and a valid check digit.
void FindCards(const std::string& s, std::vector<Hit>& hits) {
  for (size_t i = 0; i < s.size();) {
    if (!Digit(s[i]) || (i > 0 && (Alnum(s[i - 1]) || s[i - 1] == '.'))) {
      ++i;
      continue;
    }
    std::vector<std::pair<size_t, size_t>> groups;
    size_t j = i;
    for (;;) {
      const size_t b = j;
      while (j < s.size() && Digit(s[j])) ++j;
      groups.emplace_back(b, j);
      if (j + 1 < s.size() && (s[j] == ' ' || s[j] == '-') && Digit(s[j + 1])) {
        ++j;
        continue;
      }
      break;
    }
    const bool endsClean = j >= s.size() || !Alpha(s[j]);
    size_t bestB = 0, bestE = 0;
    for (size_t g0 = 0; g0 < groups.size() && endsClean; ++g0) {
      std::string digits;
      for (size_t g1 = g0; g1 < groups.size(); ++g1) {
        digits += s.substr(groups[g1].first, groups[g1].second - groups[g1].first);
        if (digits.size() > 19) break;
        if (digits.size() < 13) continue;
        const bool allSame = digits.find_first_not_of(digits[0]) == std::string::npos;
        if (!allSame && LuhnValid(digits) && groups[g1].second - groups[g0].first > bestE - bestB) {
          bestB = groups[g0].first;
          bestE = groups[g1].second;
        }
      }
    }
    if (bestE > bestB) hits.push_back({Detail::Card, bestB, bestE, kRankCard});
    i = j;
  }
}

// The length of the account numbers of each country that has IBANs.
int IbanLength(const std::string& country) {
  static const std::array<std::pair<const char*, int>, 78> lengths = {{
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
      {"BH", 22}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22},
      {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FO", 18}, {"FR", 27},
      {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28},
      {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20},
      {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27},
      {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NL", 18}, {"NO", 15},
      {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"SA", 24},
      {"SC", 31}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"ST", 25}, {"SV", 28}, {"TL", 23},
      {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20},
  }};
  for (const auto& [code, length] : lengths) {
    if (country == code) return length;
  }
  return 0;
}

// What the reader confuses at an IBAN's head: the country's letters read
// as digits ("N0…" for NO), the check digits read as letters.
char AsLetter(char c) {
  switch (c) {
    case '0': return 'O';
    case '1': return 'I';
    case '5': return 'S';
    case '8': return 'B';
    default: return char(std::toupper(static_cast<unsigned char>(c)));
  }
}
char AsDigit(char c) {
  switch (c) {
    case 'O': case 'o': return '0';
    case 'I': case 'l': return '1';
    case 'S': return '5';
    case 'B': return '8';
    default: return c;
  }
}

void FindIbans(const std::string& s, std::vector<Hit>& hits) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (!Alpha(AsLetter(s[i])) || !Alpha(AsLetter(s[i + 1])) || !Digit(AsDigit(s[i + 2])) ||
        !Digit(AsDigit(s[i + 3]))) {
      continue;
    }
    if (i > 0 && Alnum(s[i - 1])) continue;
    std::string country{AsLetter(s[i]), AsLetter(s[i + 1])};
    const int length = IbanLength(country);
    if (length == 0) continue;
    // Its characters, as printed in groups of four or without blanks.
    std::string compact;
    size_t j = i;
    while (j < s.size() && int(compact.size()) < length) {
      if (Alnum(s[j])) {
        const size_t k = compact.size();
        compact += k < 2 ? AsLetter(s[j]) : k < 4 ? AsDigit(s[j]) : char(std::toupper(s[j]));
      } else if (!(s[j] == ' ' && j + 1 < s.size() && Alnum(s[j + 1]))) {
        break;
      }
      ++j;
    }
    if (int(compact.size()) != length || (j < s.size() && Alnum(s[j]))) continue;
    if (IbanValid(compact)) {
      hits.push_back({Detail::Iban, i, j, kRankIban});
      i = j;
    }
  }
}

void FindIpAddresses(const std::string& s, std::vector<Hit>& hits) {
  // One of the dots may come out as a comma ("198,51.100.23").
  static const std::regex v4(R"((\d{1,3})[.,](\d{1,3})[.,](\d{1,3})[.,](\d{1,3})(?:/\d{1,2}|:\d{1,5})?)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), v4); it != std::sregex_iterator(); ++it) {
    const size_t b = size_t(it->position(0)), e = b + size_t(it->length(0));
    if (b > 0 && (Alnum(s[b - 1]) || s[b - 1] == '.')) continue;
    if (e < s.size() && (Alnum(s[e]) || (s[e] == '.' && e + 1 < s.size() && Digit(s[e + 1])))) continue;
    const std::string all = it->str();
    bool valid = std::count(all.begin(), all.end(), ',') <= 1 && (e >= s.size() || s[e] != ',');
    for (int k = 1; k <= 4; ++k) valid = valid && std::stoi((*it)[k].str()) <= 255;
    if (valid) hits.push_back({Detail::IpAddress, b, e, kRankIp});
  }
  // IPv6: hex groups between colons, one "::" at most; eight groups
  // without one, so that a time of day is none.
  const auto hex = [](char c) { return Digit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f'); };
  const auto scan = [&](const std::string& t, const std::vector<size_t>& from) {
    const std::string& s = t;
    for (size_t i = 0; i < s.size();) {
      if (!(hex(s[i]) || s[i] == ':') || (i > 0 && (Alnum(s[i - 1]) || s[i - 1] == ':' || s[i - 1] == '.'))) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s.size() && (hex(s[j]) || s[j] == ':')) ++j;
      const size_t e = j;
      size_t end = e;
      if (j < s.size() && s[j] == '/' && j + 1 < s.size() && Digit(s[j + 1])) {
        end = j + 1;
        while (end < s.size() && Digit(s[end])) ++end;
      }
      const bool clean = end >= s.size() || !(Alnum(s[end]) || s[end] == '.' || s[end] == '_');
      const size_t start = i;
      const std::string token = s.substr(start, e - start);
      i = j > i ? j : i + 1;
      if (!clean || std::count(token.begin(), token.end(), ':') < 2) continue;
      const size_t doubled = token.find("::");
      if (doubled != std::string::npos && token.find("::", doubled + 1) != std::string::npos) continue;
      if (token.find(":::") != std::string::npos) continue;
      int groups = 0;
      bool valid = true;
      size_t k = 0;
      while (k < token.size()) {
        if (token[k] == ':') {
          ++k;
          continue;
        }
        size_t g = k;
        while (g < token.size() && token[g] != ':') ++g;
        valid = valid && g - k <= 4;
        ++groups;
        k = g;
      }
      const bool singleColons = doubled == std::string::npos;
      if (singleColons && (token.front() == ':' || token.back() == ':')) valid = false;
      // With "::", two groups of a letter each ("a::b" in code) are no
      // address: it takes three groups, or one of four digits.
      const bool enough = groups >= 3 || token.find_first_of(':') >= 4 || token.size() - token.rfind(':') > 4;
      if (valid && ((singleColons && groups == 8) || (!singleColons && groups >= 2 && groups <= 7 && enough))) {
        hits.push_back({Detail::IpAddress, from[start], from[end - 1] + 1, kRankIp});
      }
    }
  };
  std::vector<size_t> same(s.size());
  for (size_t i = 0; i < s.size(); ++i) same[i] = i;
  scan(s, same);
  // The reader sets blanks beside the colons ("fe80: :a00:27ff: fe4e"):
  // read again without them.
  std::string q;
  std::vector<size_t> from;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && !q.empty() && i + 1 < s.size() &&
        ((q.back() == ':' && (hex(s[i + 1]) || s[i + 1] == ':')) || (s[i + 1] == ':' && hex(q.back())))) {
      continue;
    }
    q += s[i];
    from.push_back(i);
  }
  if (q.size() != s.size()) scan(q, from);
}

// The names of query parameters that carry a secret.
bool SecretName(const std::string& name) {
  const std::string n = Lowered(name);
  for (const char* word : {"token", "key", "secret", "pass", "pwd", "auth", "sig", "session", "sid", "credential",
                           "code"}) {
    if (n.find(word) != std::string::npos) return true;
  }
  return false;
}

void FindUrls(const std::string& s, std::vector<Hit>& hits) {
  // `t` is `s`, or `s` with the blanks the reader set around a URL's "://"
  // taken out; from[k] is where t's byte k stands in s.
  const auto scan = [&](const std::string& t, const std::vector<size_t>& from) {
    for (size_t at = t.find("://"); at != std::string::npos; at = t.find("://", at + 3)) {
      size_t b = at;
      while (b > 0 && (Alnum(t[b - 1]) || t[b - 1] == '+' || t[b - 1] == '.' || t[b - 1] == '-')) --b;
      if (b == at || !Alpha(t[b])) continue;
      size_t e = at + 3;
      while (e < t.size() && t[e] != ' ' && std::strchr("\"<>", t[e]) == nullptr) ++e;
      while (e > at + 3 && std::strchr(".,;:!?)]}'", t[e - 1]) != nullptr) --e;
      const std::string rest = t.substr(at + 3, e - at - 3);
      const size_t hostEnd = std::min(rest.find_first_of("/?#"), rest.size());
      const std::string authority = rest.substr(0, hostEnd);
      const size_t atSign = authority.rfind('@');
      bool secret = atSign != std::string::npos && atSign > 0 && authority.find(':') < atSign &&
                    authority.find(':') > 0 && authority.find(':') + 1 < atSign;
      // Parameters in the query, and in the fragment where sign-in pages
      // put their tokens.
      for (size_t q = rest.find_first_of("?#", hostEnd); q != std::string::npos && !secret;
           q = rest.find_first_of("&?#;", q + 1)) {
        const size_t eq = rest.find('=', q + 1);
        const size_t next = std::min(rest.find_first_of("&#;", q + 1), rest.size());
        if (eq == std::string::npos || eq > next || eq + 1 >= next) continue;
        secret = SecretName(rest.substr(q + 1, eq - q - 1));
      }
      if (secret) hits.push_back({Detail::Url, from[b], from[e - 1] + 1, kRankUrl});
    }
  };
  std::vector<size_t> same(s.size());
  for (size_t i = 0; i < s.size(); ++i) same[i] = i;
  scan(s, same);
  // "https : //hooks.example/in?api_key=…": read again without the blanks.
  std::string q;
  std::vector<size_t> from;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') {
      size_t j = i;
      while (j < s.size() && s[j] == ' ') ++j;
      size_t k = j + 1;
      while (k < s.size() && s[k] == ' ') ++k;
      const bool beforeColon = j < s.size() && s[j] == ':' && s.compare(k, 2, "//") == 0 && !q.empty() && Alnum(q.back());
      const bool afterColon = q.size() >= 1 && q.back() == ':' && s.compare(j, 2, "//") == 0;
      const bool afterSlashes = q.size() >= 3 && q.compare(q.size() - 3, 3, "://") == 0 && j < s.size() && Alnum(s[j]);
      if (beforeColon || afterColon || afterSlashes) {
        i = j - 1;
        continue;
      }
    }
    q += s[i];
    from.push_back(i);
  }
  if (q.size() != s.size()) scan(q, from);
  // The reader sets blanks into a URL and misreads its "@" ("https : //
  // deploy:Qw3rty !2026Gregistry…"): a user name and a password that is no
  // port after the scheme still make it one, with the host after its "@"
  // when that was read (a password read in pieces, or a colon twice, only
  // before an "@": "…:443 is down" is a port). The frame then reaches over
  // the rest of the URL's ink.
  static const std::regex spaced(
      R"((?:https?|ftp|sftp|ssh|postgres(?:ql)?|mysq[l1I]|redis|mongodb(?:\+srv)?|amqps?)\s*:?\s*//\s*[A-Za-z0-9._\-]+(?:\s*:)+\s*(?:[^\s/@:]+(?:\s[^\s/@:]+){0,4}@[^\s"'<>]*|[^\s/@:]*[^\s\d/@:][^\s/@:]*))",
      std::regex::icase);
  ForEachMatch(s, spaced, [&](size_t b, size_t e) {
    if (b == 0 || !Alnum(s[b - 1])) hits.push_back({Detail::Url, b, e, kRankUrl});
  });
}

void FindKeys(const std::string& s, std::vector<Hit>& hits) {
  static const std::array<std::regex, 10> forms = {
      std::regex(R"(gh[pousr]_[A-Za-z0-9]{20,})"),
      std::regex(R"(github_pat_[A-Za-z0-9_]{20,})"),
      std::regex(R"([sr]k_(?:live|test)_? ?[A-Za-z0-9]{10,})"),
      // The "I" of the prefix read as a "T", a "1" or an "l".
      std::regex(R"((?:AK[IT1l]A|AS[IT1l]A)[0-9A-Z]{16})"),
      std::regex(R"(xox[abposr]-[A-Za-z0-9\-]{10,})"),
      std::regex(R"(AIza[0-9A-Za-z_\-]{30,})"),
      std::regex(R"(glpat-[A-Za-z0-9_\-]{20,})"),
      std::regex(R"(npm_[A-Za-z0-9]{30,})"),
      std::regex(R"(sk-(?:proj-)?[A-Za-z0-9_\-]{20,})"),
      // A JSON Web Token: header, claims and signature, the first two
      // base64 of JSON objects.
      std::regex(R"(eyJ[A-Za-z0-9_\-]{6,}\.eyJ[A-Za-z0-9_\-]{6,}\.[A-Za-z0-9_\-]{6,})"),
  };
  // The reader sets blanks after the underscores and around the hyphens
  // of a key ("xoxb- 2741 - 5596", "sk_live_ 51Hq…"): the forms are matched
  // with those blanks left out.
  std::string q;
  std::vector<size_t> from;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && !q.empty() && (q.back() == '_' || q.back() == '-' ||
                                      (i + 1 < s.size() && s[i + 1] == '-' && Alnum(q.back())))) {
      continue;
    }
    q += s[i];
    from.push_back(i);
  }
  for (const std::regex& form : forms) {
    ForEachMatch(q, form, [&](size_t b, size_t e) {
      if (b == 0 || !(Alnum(q[b - 1]) || q[b - 1] == '_')) hits.push_back({Detail::Key, from[b], from[e - 1] + 1, kRankKey});
    });
  }
  // An AWS key the reader broke with a blank ("AKIA IOSF…", "…7EX APLE")
  // or read one character short: its 16 after the prefix, or 15, across
  // one blank at most. Such a run must hold a digit, as generated keys
  // do, so that a heading in capitals ("ASIA PACIFICREGIONS") is none.
  static const std::regex aws(R"((?:AK[IT1l]A|AS[IT1l]A))");
  ForEachMatch(q, aws, [&](size_t b, size_t e) {
    if (b > 0 && (Alnum(q[b - 1]) || q[b - 1] == '_')) return;
    size_t k = e;
    int n = 0, blanks = 0;
    bool digit = false;
    while (k < q.size() && n < 16) {
      if (Digit(q[k]) || Upper(q[k])) {
        ++n;
        digit = digit || Digit(q[k]);
      } else if (!(q[k] == ' ' && blanks == 0 && k + 1 < q.size() && (Digit(q[k + 1]) || Upper(q[k + 1])))) {
        break;
      } else {
        ++blanks;
      }
      ++k;
    }
    if ((k < q.size() && Alnum(q[k])) || !digit || n < 15 || (n == 16 && blanks == 0)) return;
    hits.push_back({Detail::Key, from[b], from[k - 1] + 1, kRankKey});
  });
  // A GitHub token has 36 characters after its prefix: one the reader broke
  // with blanks ("ghp_R8kZ…Hs 1Jd5…") is its parts up to that length.
  static const std::regex github(R"(gh[pousr]_)");
  ForEachMatch(q, github, [&](size_t b, size_t e) {
    if (b > 0 && (Alnum(q[b - 1]) || q[b - 1] == '_')) return;
    size_t k = e;
    int n = 0;
    while (k < q.size() && n < 36) {
      if (Alnum(q[k])) {
        ++n;
      } else if (!(q[k] == ' ' && k + 1 < q.size() && Alnum(q[k + 1]) && n > 0)) {
        break;
      }
      ++k;
    }
    if (n == 36 && (k >= q.size() || !Alnum(q[k])) && q.find(' ', e) < k) {
      hits.push_back({Detail::Key, from[b], from[k - 1] + 1, kRankKey});
    }
  });
}

// A secret named by its label: "Password: hunter2", "PIN = 4711",
// "パスワード：…". The word after the label is the detail.
void FindLabelledSecrets(const std::string& s, std::vector<Hit>& hits) {
  static const std::regex label(
      R"((?:password|passwort|passwd|passcode|pass code|pwd|pin|secret|api[ _\-]?key|access[ _\-]?key|token|door code|wi-?fi key|パスワード|暗証番号|認証コード|合言葉)(?: [a-z]+)?\s*[:=]\s*)",
      std::regex::icase);
  ForEachMatch(s, label, [&](size_t b, size_t e) {
    if (b > 0 && Alnum(s[b - 1])) return;
    size_t v = e;
    while (v < s.size() && s[v] != ' ') ++v;
    if (v > e) hits.push_back({Detail::Key, e, v, kRankLabelled});
  });
  // A setting in a shell or a file of settings: "AWS_SECRET_ACCESS_KEY=…",
  // "DB_PASSWORD=…" (the reader may set a blank before the underscore).
  // Set off by blanks or quoted ("STRIPE_KEY = \"…\""), the value must hold
  // letters and digits, as generated secrets do, so that code reading a
  // setting ("key = options.get(…)") is none.
  static const std::regex setting(R"((?:^|[_ ])(?:key|secret|token|password|passwd|pwd)(\s*)=(\s*)["']?([^\s"']{6,}))",
                                  std::regex::icase);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), setting); it != std::sregex_iterator(); ++it) {
    const size_t b = size_t(it->position(3)), e = b + size_t(it->length(3));
    const int digits = DigitCount(s, b, e);
    const bool spaced = it->length(1) > 0 || it->length(2) > 0 || s[b - 1] == '"' || s[b - 1] == '\'';
    if (spaced && (digits == 0 || digits == int(e - b))) continue;
    hits.push_back({Detail::Key, b, e, kRankLabelled});
  }
  // "session 7f3e9a1c5b2d", "token: …": a named id of letters and digits,
  // too short to look random on its own.
  static const std::regex named(R"((?:session(?: ?id)?|sid|token|cookie)\s*[:=]?\s*([A-Za-z0-9_\-]{8,}))",
                                std::regex::icase);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), named); it != std::sregex_iterator(); ++it) {
    const size_t b = size_t(it->position(1)), e = b + size_t(it->length(1));
    if (it->position(0) > 0 && Alnum(s[size_t(it->position(0)) - 1])) continue;
    if (e < s.size() && Alnum(s[e])) continue;
    if (DigitCount(s, b, e) >= 2 && int(e - b) - DigitCount(s, b, e) >= 2) hits.push_back({Detail::Key, b, e, kRankLabelled});
  }
}

// Session ids, hashes, keys of unknown form: long runs of letters and
// digits that switch between lower case, upper case and digits the way
// random text does and words do not.
void FindRandomStrings(const std::string& s, std::vector<Hit>& hits) {
  const auto part = [](char c) { return Alnum(c) || c == '_' || c == '-' || c == '+'; };
  for (size_t i = 0; i < s.size();) {
    if (!part(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && part(s[j])) ++j;
    const size_t b = i, e = j;
    i = j;
    if (e - b < 20) continue;
    int digits = 0, letters = 0, switches = 0, last = -1, digitRuns = 0;
    std::array<int, 128> counts{};
    for (size_t k = b; k < e; ++k) {
      const char c = s[k];
      ++counts[size_t(static_cast<unsigned char>(c) & 0x7F)];
      const int cls = Digit(c) ? 0 : Upper(c) ? 1 : Alpha(c) ? 2 : -1;
      digits += cls == 0;
      letters += cls > 0;
      digitRuns += cls == 0 && last != 0;
      if (cls >= 0) {
        switches += last >= 0 && cls != last;
        last = cls;
      }
    }
    double entropy = 0;
    const double n = double(e - b);
    for (int c : counts) {
      if (c > 0) entropy -= c / n * std::log2(c / n);
    }
    // Words run together (CamelCase with a year) switch case often too,
    // but keep their digits in one place.
    if (digits >= 2 && letters >= 2 && digitRuns >= 3 && switches >= 0.3 * double(digits + letters) &&
        entropy >= 3.0) {
      hits.push_back({Detail::Key, b, e, kRankRandom});
    }
  }
}

void FindPostalCodes(const std::string& s, std::vector<Hit>& hits) {
  static const std::regex postal(R"((?:〒|郵便番号[:：]?)\s?\d{3}-?\d{4})");
  ForEachMatch(s, postal, [&](size_t b, size_t e) {
    if (BoundaryAfter(s, e)) hits.push_back({Detail::Postal, b, e, kRankPostal});
  });
  // The reader takes the postal mark for a 7 or a T ("7150-0002 Shibuya"):
  // such a code still counts where a place name follows it.
  // ("T 105-0011 Tokyo", read apart).
  static const std::regex misread(R"((?:7|T|干) ?\d{3}-\d{4} (?:[A-Z]|[\x80-\xff]))");
  // Or the mark not read at all: three and four digits, then the place.
  static const std::regex unmarked(R"(\d{3}-\d{4} (?:[A-Z][a-z]|[\xE3-\xE9]))");
  ForEachMatch(s, unmarked, [&](size_t b, size_t) {
    if (b == 0 || s[b - 1] == ' ') hits.push_back({Detail::Postal, b, b + 8, kRankPostal});
  });
  ForEachMatch(s, misread, [&](size_t b, size_t) {
    if (b == 0 || !(Alnum(s[b - 1]) || s[b - 1] == '-')) {
      const size_t code = s.find(' ', s[b + 1] == ' ' ? b + 2 : b);
      hits.push_back({Detail::Postal, b, code, kRankPostal});
    }
  });
}

// The first date in `s` from `from` on, within `reach` bytes.
bool FindDate(const std::string& lowered, size_t from, size_t reach, size_t& b, size_t& e) {
  static const std::array<std::regex, 5> forms = {
      // Multi-byte characters as alternatives: a bracket would take their
      // bytes one by one.
      std::regex(R"(\d{4}\s?(?:[\-/.]|年)\s?\d{1,2}\s?(?:[\-/.]|月)\s?\d{1,2}\s?(?:日)?)"),
      std::regex(R"(\d{1,2}[\-/.]\d{1,2}[\-/.]\d{2,4})"),
      std::regex(R"(\d{1,2}\s+(?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?,?\s+\d{4})"),
      std::regex(R"((?:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4})"),
      std::regex(R"((?:昭和|平成|令和|大正)\s?(?:\d{1,2}|元)\s?年\s?\d{1,2}\s?月\s?\d{1,2}\s?日)"),
  };
  bool found = false;
  if (from >= lowered.size()) return false;
  const std::string tail = lowered.substr(from);
  for (const std::regex& form : forms) {
    std::smatch m;
    if (std::regex_search(tail, m, form) && size_t(m.position(0)) <= reach) {
      const size_t mb = from + size_t(m.position(0));
      if (!found || mb < b) {
        b = mb;
        e = mb + size_t(m.length(0));
        found = true;
      }
    }
  }
  return found;
}

// Where a birth label ends in `lowered`, or npos.
size_t BirthLabelEnd(const std::string& lowered) {
  // The reader loses the 月 of small grey print, or sets blanks in it.
  static const std::regex label(
      R"(生 ?年 ?(?:月 ?)?日|誕生日|date of birth|birth ?date|birthday|d\.?o\.?b\.?(?![a-z])|born)");
  std::smatch m;
  if (!std::regex_search(lowered, m, label)) return std::string::npos;
  const size_t b = size_t(m.position(0));
  if (b > 0 && Alpha(lowered[b - 1])) return std::string::npos;
  return b + size_t(m.length(0));
}

// The user's words, after folding what the recogniser confuses: case,
// 0/O, 1/l/I, 5/S, 8/B and rn/m. Blanks fold away, so a name read with its
// letters spaced (as Japanese print often is) is still the name.
struct Folded {
  std::string s;
  std::vector<std::pair<size_t, size_t>> from;  // the source bytes of each folded byte
};

Folded Fold(const std::string& text) {
  Folded out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = Lower(text[i]);
    if (c == ' ' || c == '\t') continue;
    size_t end = i + 1;
    if (c == 'r' && i + 1 < text.size() && Lower(text[i + 1]) == 'n') {
      c = 'm';
      end = i + 2;
    }
    switch (c) {
      case '0': c = 'o'; break;
      case '1': case 'i': case '|': c = 'l'; break;
      case '5': c = 's'; break;
      case '8': c = 'b'; break;
      default: break;
    }
    out.s += c;
    out.from.emplace_back(i, end);
    i = end - 1;
  }
  return out;
}

void FindUserWords(const std::string& s, const std::vector<Folded>& words, std::vector<Hit>& hits) {
  if (words.empty()) return;
  const Folded line = Fold(s);
  for (const Folded& word : words) {
    if (word.s.empty()) continue;
    for (size_t at = line.s.find(word.s); at != std::string::npos; at = line.s.find(word.s, at + 1)) {
      const size_t b = line.from[at].first, e = line.from[at + word.s.size() - 1].second;
      // A word of Latin letters stands alone: "Ann" is not in "Annual".
      if (Alnum(s[b]) && b > 0 && Alnum(s[b - 1])) continue;
      if (Alnum(s[e - 1]) && e < s.size() && Alnum(s[e])) continue;
      hits.push_back({Detail::UserWord, b, e, kRankWord});
    }
  }
}

// Everything a single string holds, the birth dates aside (they need the
// label's line and the one below it).
void FindAll(const std::string& s, const std::vector<Folded>& words, std::vector<Hit>& hits) {
  FindUrls(s, hits);
  FindKeys(s, hits);
  FindEmails(s, hits);
  FindIbans(s, hits);
  FindCards(s, hits);
  FindIpAddresses(s, hits);
  FindPhones(s, hits);
  FindPostalCodes(s, hits);
  FindLabelledSecrets(s, hits);
  FindRandomStrings(s, hits);
  FindUserWords(s, words, hits);
}

// ---------------------------------------------------------------------------
// Lines and their neighbours.

// The line right below line i, or -1: the next one down that shares some
// of its width and starts within a line's height.
int LineBelow(const std::vector<Line>& lines, size_t i) {
  const Line& a = lines[i];
  int best = -1;
  for (size_t j = 0; j < lines.size(); ++j) {
    const Line& b = lines[j];
    if (j == i || b.flat.s.empty()) continue;
    const float gap = b.y - (a.y + a.height);
    const float h = std::max(a.height, b.height);
    if (b.y < a.y + 0.5f * a.height || gap > 1.2f * h) continue;
    if (std::min(a.x + a.width, b.x + b.width) <= std::max(a.x, b.x) && std::abs(b.x - a.x) > 2 * h) continue;
    if (best < 0 || b.y < lines[size_t(best)].y) best = int(j);
  }
  return best;
}

// A run of a PEM block's body: base64 and nothing else.
bool Base64Line(const std::string& s) {
  int good = 0, all = 0;
  for (char c : s) {
    if (c == ' ') continue;
    ++all;
    good += Alnum(c) || c == '+' || c == '/' || c == '=';
  }
  return all >= 8 && good * 10 >= all * 9;
}

struct Segment {
  int line;
  size_t begin, end;  // bytes of that line's string
};

struct Candidate {
  Detail kind;
  int rank;
  std::vector<Segment> segments;
  size_t Length() const {
    size_t n = 0;
    for (const Segment& s : segments) n += s.end - s.begin;
    return n;
  }
};

bool Overlaps(const Candidate& a, const Candidate& b) {
  for (const Segment& x : a.segments) {
    for (const Segment& y : b.segments) {
      if (x.line == y.line && x.begin < y.end && y.begin < x.end) return true;
    }
  }
  return false;
}

DetailBox Union(const DetailBox& a, const DetailBox& b) {
  const float l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const float r = std::max(a.x + a.width, b.x + b.width), btm = std::max(a.y + a.height, b.y + b.height);
  return {l, t, r - l, btm - t};
}

// The line's ends that a detail broken over two lines leaves: the break
// falls after a character that joins the parts of an address or a key.
bool BreaksInsideAWord(const std::string& end, const std::string& start) {
  if (end.empty() || start.empty()) return false;
  return std::strchr("@.-_/=?&:+%#", end.back()) != nullptr || std::strchr("@.-_/", start.front()) != nullptr;
}

}  // namespace

bool LuhnValid(const std::string& digits) {
  if (digits.empty()) return false;
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (!Digit(*it)) return false;
    int d = *it - '0';
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool IbanValid(const std::string& iban) {
  if (iban.size() < 15 || iban.size() > 34 || !Alpha(iban[0]) || !Alpha(iban[1]) || !Digit(iban[2]) ||
      !Digit(iban[3])) {
    return false;
  }
  std::string upper;
  for (char c : iban) {
    if (!Alnum(c)) return false;
    upper += char(std::toupper(c));
  }
  if (IbanLength(upper.substr(0, 2)) != int(upper.size())) return false;
  // The country and check digits go to the end; letters count 10 to 35;
  // the whole number leaves 1 when divided by 97.
  const std::string moved = upper.substr(4) + upper.substr(0, 4);
  int rest = 0;
  for (char c : moved) {
    const int v = Digit(c) ? c - '0' : c - 'A' + 10;
    rest = v >= 10 ? (rest * 100 + v) % 97 : (rest * 10 + v) % 97;
  }
  return rest == 1;
}

std::vector<std::string> ParseWordList(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t b = line.find_first_not_of(" \t\r");
    const size_t e = line.find_last_not_of(" \t\r");
    if (b != std::string::npos && line[b] != '#') words.push_back(line.substr(b, e - b + 1));
    start = end + 1;
  }
  return words;
}

namespace {
std::mutex g_wordsLock;
std::shared_ptr<const std::vector<std::string>> g_words = std::make_shared<const std::vector<std::string>>();
}  // namespace

void SetUserWords(std::vector<std::string> words) {
  auto list = std::make_shared<const std::vector<std::string>>(std::move(words));
  std::lock_guard<std::mutex> hold(g_wordsLock);
  g_words = std::move(list);
}

std::shared_ptr<const std::vector<std::string>> UserWords() {
  std::lock_guard<std::mutex> hold(g_wordsLock);
  return g_words;
}

namespace {

// A word's place in its row: the middle and height of its glyphs (the
// word's own box can reach over the ink of the lines above and below).
struct Placed {
  const Word* word;
  float cy, h, left, right;
  size_t chars;
  bool mark;  // punctuation alone, lower than letters
};

Placed Place(const Word& w) {
  Placed p{&w, w.y + w.height / 2, w.height, w.x, w.x + w.width, size_t(CodePoints(w.text)),
           w.text.size() <= 2 && std::none_of(w.text.begin(), w.text.end(), Alnum)};
  if (!w.glyphs.empty()) {
    std::vector<float> mids, heights;
    for (const Glyph& g : w.glyphs) {
      mids.push_back(g.y + g.height / 2);
      heights.push_back(g.height);
    }
    std::nth_element(mids.begin(), mids.begin() + long(mids.size() / 2), mids.end());
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    p.cy = mids[mids.size() / 2];
    p.h = std::max(1.0f, heights[heights.size() / 2]);
  }
  return p;
}

float Across(const Placed& a, const Placed& b) {
  return std::min(a.right, b.right) - std::max(a.left, b.left);
}

}  // namespace

std::vector<TextLine> MergeRows(const std::vector<TextLine>& lines) {
  std::vector<Placed> words;
  for (const TextLine& line : lines) {
    for (const Word& w : line.words) {
      if (w.text.find_first_not_of(' ') != std::string::npos) words.push_back(Place(w));
    }
  }
  // A word read twice: the reading with more characters, then the surer one.
  std::stable_sort(words.begin(), words.end(), [](const Placed& a, const Placed& b) {
    return a.chars != b.chars ? a.chars > b.chars : a.word->confidence > b.word->confidence;
  });
  std::vector<Placed> kept;
  for (const Placed& w : words) {
    const bool twice = std::any_of(kept.begin(), kept.end(), [&](const Placed& k) {
      return std::abs(k.cy - w.cy) < 0.5f * std::min(k.h, w.h) &&
             Across(k, w) > 0.5f * std::min(k.right - k.left, w.right - w.left);
    });
    if (!twice) kept.push_back(w);
  }
  // The words first, the marks then into the rows the words made.
  std::sort(kept.begin(), kept.end(), [](const Placed& a, const Placed& b) {
    return a.mark != b.mark ? !a.mark : a.cy < b.cy;
  });
  struct Row {
    std::vector<Placed> words;
    float cy, h;
  };
  std::vector<Row> rows;
  for (const Placed& w : kept) {
    // The nearest row it fits, by the smaller height: a word whose box
    // reaches over two lines joins neither.
    // Marks of punctuation ("-", ".") are low: they go with the row whose
    // band they lie in.
    Row* into = nullptr;
    for (Row& r : rows) {
      const float off = std::abs(r.cy - w.cy);
      const bool fits = w.mark ? off < 0.5f * r.h : off < 0.45f * std::min(r.h, w.h);
      if (fits && (!into || off < std::abs(into->cy - w.cy))) into = &r;
    }
    if (!into) {
      rows.push_back({{w}, w.cy, w.h});
      continue;
    }
    into->words.push_back(w);
    if (!w.mark) into->cy += (w.cy - into->cy) / float(into->words.size());
    into->h = std::max(into->h, w.h);
  }
  std::vector<TextLine> out;
  for (Row& r : rows) {
    // A stray reading across another word of the row ("a" read over "of")
    // gives way to the longer one.
    std::vector<Placed> clean;
    for (const Placed& w : r.words) {
      const bool over = std::any_of(r.words.begin(), r.words.end(), [&](const Placed& o) {
        return &o != &w && (o.chars > w.chars || (o.chars == w.chars && &o < &w)) &&
               Across(o, w) > 0.3f * std::min(o.right - o.left, w.right - w.left);
      });
      if (!over) clean.push_back(w);
    }
    r.words = std::move(clean);
    std::sort(r.words.begin(), r.words.end(), [](const Placed& a, const Placed& b) { return a.left < b.left; });
    // Words far apart on one row are columns of their own.
    for (size_t i = 0; i < r.words.size();) {
      TextLine line;
      float l = r.words[i].left, t = r.words[i].word->y, rt = r.words[i].right,
            b = r.words[i].word->y + r.words[i].word->height;
      size_t j = i;
      do {
        const Word& w = *r.words[j].word;
        line.words.push_back(w);
        l = std::min(l, w.x);
        t = std::min(t, w.y);
        rt = std::max(rt, w.x + w.width);
        b = std::max(b, w.y + w.height);
        ++j;
      } while (j < r.words.size() && r.words[j].left - r.words[j - 1].right < 3 * r.h);
      line.x = l;
      line.y = t;
      line.width = rt - l;
      line.height = b - t;
      out.push_back(std::move(line));
      i = j;
    }
  }
  return out;
}

std::vector<PrivateDetail> FindPrivateDetails(const std::vector<TextLine>& textLines,
                                              const std::vector<std::string>& userWords) {
  std::vector<Line> lines;
  lines.reserve(textLines.size());
  for (size_t i = 0; i < textLines.size(); ++i) lines.push_back(Flatten(textLines[i], int(i)));
  std::vector<Folded> words;
  for (const std::string& w : userWords) {
    Folded f = Fold(Plain(w));
    if (!f.s.empty()) words.push_back(std::move(f));
  }

  std::vector<Candidate> candidates;
  const auto take = [&](const Flat& flat, const std::vector<Hit>& hits, bool mustCross, size_t crossAt) {
    for (const Hit& h : hits) {
      if (mustCross && !(h.begin < crossAt && h.end > crossAt)) continue;
      Candidate c{h.kind, h.rank, {}};
      for (size_t k = h.begin; k < h.end; ++k) {
        const Source& src = flat.at[k];
        if (src.line < 0) continue;
        // Bytes of one line: its own string's offsets, from the glyph's.
        if (c.segments.empty() || c.segments.back().line != src.line) {
          c.segments.push_back({src.line, k, k + 1});
        } else {
          c.segments.back().end = k + 1;
        }
      }
      if (!c.segments.empty()) candidates.push_back(std::move(c));
    }
  };
  std::vector<int> below(lines.size(), -1);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Flat& flat = lines[i].flat;
    if (flat.s.empty()) continue;
    std::vector<Hit> hits;
    FindAll(flat.s, words, hits);
    take(flat, hits, false, 0);
    below[i] = LineBelow(lines, i);
  }
  // A detail broken over two lines: read the end of one with the start of
  // the next, and keep what runs across the break.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (below[i] < 0) continue;
    const Line& a = lines[i];
    const Line& b = lines[size_t(below[i])];
    for (const char* sep : {"", " "}) {
      if (*sep == 0 && !BreaksInsideAWord(a.flat.s, b.flat.s)) continue;
      Flat joined = a.flat;
      joined.Add(sep, Source{});
      const size_t second = joined.s.size();
      joined.Append(b.flat);
      std::vector<Hit> hits;
      FindAll(joined.s, words, hits);
      std::vector<Candidate> before;
      before.swap(candidates);
      take(joined, hits, true, a.flat.s.size());
      // The second line's segments in its own string's offsets.
      for (Candidate& c : candidates) {
        for (Segment& sg : c.segments) {
          if (sg.line == below[i]) {
            sg.begin -= second;
            sg.end -= second;
          }
        }
      }
      // Only hits that keep some of each line.
      std::vector<Candidate> crossing;
      for (Candidate& c : candidates) {
        if (c.segments.size() == 2) crossing.push_back(std::move(c));
      }
      candidates = std::move(before);
      for (Candidate& c : crossing) candidates.push_back(std::move(c));
    }
  }
  // Birth dates: after the label on its line, first on the line below, or
  // first in the next column of its row (a form's label and its value).
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string lowered = Lowered(lines[i].flat.s);
    const size_t labelEnd = BirthLabelEnd(lowered);
    if (labelEnd == std::string::npos) continue;
    size_t b = 0, e = 0;
    const Line& a = lines[i];
    int beside = -1;
    for (size_t j = 0; j < lines.size(); ++j) {
      const Line& c = lines[j];
      const float h = std::min(a.height, c.height);
      if (j == i || c.x < a.x + a.width || std::abs((c.y + c.height / 2) - (a.y + a.height / 2)) > 0.5f * h) continue;
      if (beside < 0 || c.x < lines[size_t(beside)].x) beside = int(j);
    }
    if (FindDate(lowered, labelEnd, 12, b, e)) {
      candidates.push_back({Detail::Birth, kRankBirth, {{int(i), b, e}}});
    } else if (below[i] >= 0 && FindDate(Lowered(lines[size_t(below[i])].flat.s), 0, 4, b, e)) {
      candidates.push_back({Detail::Birth, kRankBirth, {{below[i], b, e}}});
    } else if (beside >= 0 && FindDate(Lowered(lines[size_t(beside)].flat.s), 0, 4, b, e)) {
      candidates.push_back({Detail::Birth, kRankBirth, {{beside, b, e}}});
    }
  }
  // PEM key blocks: from the BEGIN line through the END line, each line
  // whole; a body the reader broke off ends where the base64 does.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i].flat.s;
    if (s.find("BEGIN") == std::string::npos || s.find("KEY") == std::string::npos) continue;
    Candidate c{Detail::Key, kRankPem, {{int(i), 0, s.size()}}};
    std::vector<bool> seen(lines.size(), false);
    seen[i] = true;
    for (int j = below[i]; j >= 0 && !seen[size_t(j)]; j = below[size_t(j)]) {
      seen[size_t(j)] = true;
      const std::string& t = lines[size_t(j)].flat.s;
      const bool end = t.find("END") != std::string::npos;
      if (!end && !Base64Line(t)) break;
      c.segments.push_back({j, 0, t.size()});
      if (end) break;
    }
    candidates.push_back(std::move(c));
  }

  // Where two hits overlap, the more specific one, then the longer one.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.Length() > b.Length();
  });
  std::vector<Candidate> kept;
  for (Candidate& c : candidates) {
    if (std::none_of(kept.begin(), kept.end(), [&](const Candidate& k) { return Overlaps(c, k); })) {
      kept.push_back(std::move(c));
    }
  }
  // In reading order: by the first line's place, then along it.
  std::sort(kept.begin(), kept.end(), [&](const Candidate& a, const Candidate& b) {
    const Line& la = lines[size_t(a.segments[0].line)];
    const Line& lb = lines[size_t(b.segments[0].line)];
    if (a.segments[0].line != b.segments[0].line) return la.y != lb.y ? la.y < lb.y : la.x < lb.x;
    return a.segments[0].begin < b.segments[0].begin;
  });

  std::vector<PrivateDetail> details;
  for (const Candidate& c : kept) {
    PrivateDetail d;
    d.kind = c.kind;
    for (const Segment& sg : c.segments) {
      const Line& line = lines[size_t(sg.line)];
      bool any = false;
      DetailBox box;
      // The reader sometimes gives a glyph a box far taller or wider than
      // the type (reaching over the line below, or over the next word):
      // such a box is left out where the others tell the type's size.
      std::vector<float> heights, widths;
      for (size_t k = sg.begin; k < sg.end && k < line.flat.at.size(); ++k) {
        const Source& src = line.flat.at[k];
        if (src.glyph < 0) continue;
        heights.push_back(line.glyphs[size_t(src.glyph)].height);
        widths.push_back(line.glyphs[size_t(src.glyph)].width);
      }
      std::sort(heights.begin(), heights.end());
      std::sort(widths.begin(), widths.end());
      const bool judge = heights.size() >= 3;
      const float tall = judge ? 1.8f * heights[heights.size() / 2] : 0, wide = judge ? 3.5f * widths[widths.size() / 2] : 0;
      // An address's name may hold marks the pattern does not take
      // ("Qw3rty!2026@registry…", a URL's password the reader ran into its
      // host): the box starts where the reader's word does, short of a
      // label's ":" or "=" and of Japanese print.
      size_t from = sg.begin;
      if (c.kind == Detail::Email) {
        static const std::string marks = "!#$%&*+/?^_`{|}~.-";
        while (from > 0 && from <= line.flat.at.size() && line.flat.at[from - 1].glyph >= 0 &&
               (Alnum(line.flat.s[from - 1]) || marks.find(line.flat.s[from - 1]) != std::string::npos)) {
          --from;
        }
      }
      for (int pass = 0; pass < 2 && !any; ++pass) {
        int last = -1;
        for (size_t k = from; k < sg.end && k < line.flat.at.size(); ++k) {
          const Source& src = line.flat.at[k];
          if (src.glyph < 0 || src.glyph == last) continue;
          last = src.glyph;
          const DetailBox& g = line.glyphs[size_t(src.glyph)];
          if (pass == 0 && judge && (g.height > tall || g.width > wide)) continue;
          box = any ? Union(box, g) : g;
          any = true;
        }
      }
      // A line of mixed print (a label, then a key set in code type) is on
      // no grid as a whole: then the detail's own glyphs, where they hold
      // letters (a number alone tells nothing of its font).
      if (any) {
        box.cell = line.cell;
        std::vector<DetailBox> own;
        int letters = 0, last = -1;
        for (size_t k = sg.begin; k < sg.end && k < line.flat.at.size(); ++k) {
          letters += Alpha(line.flat.s[k]);
          const Source& src = line.flat.at[k];
          if (src.glyph < 0 || src.glyph == last) continue;
          last = src.glyph;
          own.push_back(line.glyphs[size_t(src.glyph)]);
        }
        if (box.cell == 0 && letters >= 3) box.cell = GridStep(own, 6);
      }
      // A PEM block's BEGIN and END lines run on in five dashes either
      // side, which the reader reads as a line of their own or not at all:
      // the frame reaches over them.
      const std::string text = line.flat.s.substr(sg.begin, sg.end - sg.begin);
      if (any && c.rank == kRankPem && !text.empty() &&
          (text.find("BEGIN") != std::string::npos || text.find("END") != std::string::npos)) {
        const float dashes = 3.2f * box.height;
        if (text.front() != '-') {
          box.x -= dashes;
          box.width += dashes;
        }
        if (text.back() != '-') box.width += dashes;
      }
      if (!d.text.empty()) d.text += ' ';
      d.text += text;
      if (any) d.boxes.push_back(box);
    }
    if (!d.boxes.empty()) details.push_back(std::move(d));
  }
  return details;
}

}  // namespace detect
