#pragma once
// Private details in what the recogniser read: e-mail addresses, phone and
// card numbers, IBANs, IP addresses, URLs that carry a secret, keys and
// tokens, Japanese postal codes, birth dates and the user's own words.
// Plain code over lines of words with their glyph boxes; the boxes that come
// back cover the matched characters only, so the sentence around a detail
// stays readable. Nothing here uses Qt.
#include <memory>
#include <string>
#include <vector>

#include "detect/Detect.h"

namespace detect {

// The kinds of detail, in the order the status bar names them.
enum class Detail : int {
  Email = 0,
  Phone,
  Card,
  Iban,
  IpAddress,
  Url,      // a URL with a user name and password, or a token or key in its query
  Key,      // API keys and tokens, JSON Web Tokens, PEM key blocks, session ids
  Postal,   // 〒123-4567
  Birth,    // a date next to 生年月日, Date of birth, DOB
  UserWord,
};
constexpr int kDetailKinds = 10;

struct DetailBox {
  float x = 0, y = 0, width = 0, height = 0;
  // Where the glyphs stand on a grid of equal steps (a terminal, code): that
  // step, else 0. A blank there is a whole step wide.
  float cell = 0;
};

// One detail: its kind, the text matched (after the reading's full-width
// forms were made plain), and one box per line it lies on, in the grid of
// the glyph boxes.
struct PrivateDetail {
  Detail kind = Detail::Email;
  std::string text;
  std::vector<DetailBox> boxes;
};

// Every detail in `lines` (in any order; a detail may run from the end of a
// line on to the line below it). `userWords` are matched case-insensitively
// and allowing the recogniser's usual confusions (0/O, 1/l/I, 5/S, 8/B, rn/m).
std::vector<PrivateDetail> FindPrivateDetails(const std::vector<TextLine>& lines,
                                              const std::vector<std::string>& userWords = {});

// The reader's lines made whole: it reads a picture in more than one way
// (inverted, in tiles, enlarged) and gives the pieces of one printed line as
// lines of their own, some words twice. The words of all lines are put in
// rows by their height on the page, a word read twice is kept once (the
// reading with more characters), and each row is one line from left to
// right, so a detail whose pieces were read apart is matched whole.
std::vector<TextLine> MergeRows(const std::vector<TextLine>& lines);

// A detail's box grown left and right over the ink of its row up to the
// next blank, so that characters the reader lost or split off at a detail's
// ends are framed too. It never grows into `stops` (glyphs of Japanese
// print, which sets no blanks between words) nor over the edge of another
// area (a chat bubble's). FindPrivate grows every box it returns.
void GrowOverInk(const PictureView& picture, DetailBox& box, const std::vector<DetailBox>& stops = {});

// The checks behind the patterns, for the tests and for whoever needs one.
bool LuhnValid(const std::string& digits);
bool IbanValid(const std::string& iban);  // without spaces; letters in either case

// The user's word list as it is kept in its file: one word or phrase a line;
// blank lines and lines starting with '#' are none. Surrounding blanks go.
std::vector<std::string> ParseWordList(const std::string& text);

// The word list the searches use: set by the user interface whenever it
// changes, read by a search when it starts (each search keeps the list it
// started with).
void SetUserWords(std::vector<std::string> words);
std::shared_ptr<const std::vector<std::string>> UserWords();

// Reads the text of `picture` and returns a box per line of each private
// detail: kind Kind::Private, `detail` its Detail, `continued` set on the
// boxes of a detail's further lines (so that a detail counts once).
std::vector<Box> FindPrivate(const PictureView& picture, const Control& control = {});

}  // namespace detect
