// Private details in lines of read text: which strings are details of
// which kind, and which look like one and are not; the boxes cover the
// matched characters only, one a line.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "detect/Private.h"

namespace {

using detect::Detail;

constexpr float kAdvance = 10, kLineHeight = 16, kLinePitch = 20;

// A line as the reader gives it: words split at blanks, each character a
// glyph 10 px wide, lines 20 px apart from the top.
detect::TextLine MakeLine(const std::string& text, int row, float left = 0) {
  detect::TextLine line;
  const float y = float(row) * kLinePitch;
  float x = left;
  detect::Word word{};
  const auto flush = [&] {
    if (word.glyphs.empty()) return;
    word.x = word.glyphs.front().x;
    word.width = x - word.x;
    word.y = y;
    word.height = kLineHeight;
    word.confidence = 0.9f;
    line.words.push_back(word);
    word = detect::Word{};
  };
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xF0) n = 4; else if (b >= 0xE0) n = 3; else if (b >= 0xC0) n = 2;
    const std::string ch = text.substr(i, n);
    i += n;
    if (ch == " ") {
      flush();
    } else {
      word.text += ch;
      word.glyphs.push_back({ch, x, y, kAdvance, kLineHeight});
    }
    x += kAdvance;
  }
  flush();
  line.x = left;
  line.y = y;
  line.width = x - left;
  line.height = kLineHeight;
  return line;
}

std::vector<detect::PrivateDetail> Find(const std::vector<std::string>& rows,
                                        const std::vector<std::string>& words = {}) {
  std::vector<detect::TextLine> lines;
  for (size_t i = 0; i < rows.size(); ++i) lines.push_back(MakeLine(rows[i], int(i)));
  return detect::FindPrivateDetails(lines, words);
}

const char* Name(Detail d) {
  static const char* names[] = {"Email", "Phone", "Card", "Iban", "IpAddress",
                                "Url", "Key", "Postal", "Birth", "UserWord"};
  return names[int(d)];
}

struct Case {
  const char* line;
  const char* found;  // the detail's text; nullptr: nothing private
  Detail kind;
};

// Each line holds at most one detail, or none.
const Case kCases[] = {
    // Payment cards: 13 to 19 digits, grouped or not, with a valid Luhn digit.
    {"Card 4111 1111 1111 1111 exp 12/27", "4111 1111 1111 1111", Detail::Card},
    {"5555555555554444", "5555555555554444", Detail::Card},
    {"Amex 3782-822463-10005 ok", "3782-822463-10005", Detail::Card},
    {"Visa 4222222222222", "4222222222222", Detail::Card},
    {"Card 4111 1111 1111 1112", nullptr, Detail::Card},
    {"order 4111111111111113", nullptr, Detail::Card},
    {"0000000000000", nullptr, Detail::Card},
    {"ref 123456789012", nullptr, Detail::Card},
    // IBANs: the country's length and check digits.
    {"IBAN DE89 3704 0044 0532 0130 00", "DE89 3704 0044 0532 0130 00", Detail::Iban},
    {"GB82WEST12345698765432", "GB82WEST12345698765432", Detail::Iban},
    {"to fr14 2004 1010 0505 0001 3m02 606.", "fr14 2004 1010 0505 0001 3m02 606", Detail::Iban},
    {"iban,N09386011117947", "N09386011117947", Detail::Iban},  // its O read as a zero
    {"DEB9 3704 0044 0532 0130 00", "DEB9 3704 0044 0532 0130 00", Detail::Iban},  // its 8 read as B
    {"N08386011117947", nullptr, Detail::Iban},
    {"IBAN DE88 3704 0044 0532 0130 00", nullptr, Detail::Iban},
    {"GB82WEST1234569876543", nullptr, Detail::Iban},
    // E-mail addresses.
    {"Mail qgp@yandex.example.com now", "qgp@yandex.example.com", Detail::Email},
    {"first.last+tag@example.co.jp.", "first.last+tag@example.co.jp", Detail::Email},
    {"ｔａｒｏ＠ｅｘａｍｐｌｅ．ｊｐ", "taro@example.jp", Detail::Email},
    {"qgp@⑥example.com", "qgp@example.com", Detail::Email},  // a symbol the reader made up
    {"\"yuki. tanabe@example. jp\"", "yuki. tanabe@example. jp", Detail::Email},  // the reader's blanks
    {"Mail a@b.example. it works", "a@b.example", Detail::Email},
    {"user@localhost", nullptr, Detail::Email},
    {"follow @velmora on", nullptr, Detail::Email},
    // The reader's misreadings of an address: its "@" as a Q, a G or a ©,
    // a blank after the dot before a reserved top-level domain.
    {"SMTP_USER=alertsQnorthwind.example", "alertsQnorthwind.example", Detail::Email},
    {"to: lena.moreauGexample.fr", "lena.moreauGexample.fr", Detail::Email},
    {"mail yuki©example.jp now", "yuki©example.jp", Detail::Email},
    {"SMTP_USER=alerts@northwind. example", "alerts@northwind. example", Detail::Email},
    {"see GitHub.com or BigQuery docs", nullptr, Detail::Email},
    {"ADMIN_MAIL = \"ops-team@billing .example\"", "ops-team@billing .example", Detail::Email},
    {"the FAQ.html page", nullptr, Detail::Email},
    // Phone numbers: international, North American, Japanese fixed,
    // mobile and free-dial.
    {"Tel +44 20 7946 0958", "+44 20 7946 0958", Detail::Phone},
    {"+1 (212) 555-0147", "+1 (212) 555-0147", Detail::Phone},
    {"+81-90-1234-5678", "+81-90-1234-5678", Detail::Phone},
    {"+33 6 98 76 54 32", "+33 6 98 76 54 32", Detail::Phone},
    {"Lisboa +351 912 345 678 3 Porto", "+351 912 345 678", Detail::Phone},  // the next cell's digit
    {"call (212) 555-0147 now", "(212) 555-0147", Detail::Phone},
    {"Phone (212) 5 5 5-0187", "(212) 5 5 5-0187", Detail::Phone},  // digits read apart
    {"(212) 5 5 5 0187", nullptr, Detail::Phone},
    {"rooms 212 5 5 5-0187", nullptr, Detail::Phone},
    {"212-555-0147", "212-555-0147", Detail::Phone},
    {"212.555.0147", "212.555.0147", Detail::Phone},
    {"1-800-555-0199", "1-800-555-0199", Detail::Phone},
    {"電話 03-1234-5678", "03-1234-5678", Detail::Phone},
    {"03(1234)5678", "03(1234)5678", Detail::Phone},
    {"携帯 090-1234-5678", "090-1234-5678", Detail::Phone},
    {"０９０－１２３４－５６７８", "090-1234-5678", Detail::Phone},
    {"09012345678", "09012345678", Detail::Phone},
    {"0120-123-456", "0120-123-456", Detail::Phone},
    {"0800-123-4567", "0800-123-4567", Detail::Phone},
    {"on 2024-01-15 at 12:30:45", nullptr, Detail::Phone},
    {"2125550147", nullptr, Detail::Phone},
    {"Version 3.14.159", nullptr, Detail::Phone},
    // IP addresses.
    {"host 192.168.1.10 up", "192.168.1.10", Detail::IpAddress},
    {"10.0.0.1:8080", "10.0.0.1:8080", Detail::IpAddress},
    {"2001:db8:85a3::8a2e:370:7334", "2001:db8:85a3::8a2e:370:7334", Detail::IpAddress},
    {"addr fe80::1ff:fe23:4567:890a/64", "fe80::1ff:fe23:4567:890a/64", Detail::IpAddress},
    {"2001:0db8:0000:0000:0000:ff00:0042:8329", "2001:0db8:0000:0000:0000:ff00:0042:8329", Detail::IpAddress},
    {"999.1.1.1", nullptr, Detail::IpAddress},
    {"std::vector a::b", nullptr, Detail::IpAddress},
    {"from 198,51.100.23 - request", "198,51.100.23", Detail::IpAddress},  // a dot read as a comma
    {"inet6 fe80: :a00:27ff: fe4e:66a1/64 scope", "fe80: :a00:27ff: fe4e:66a1/64", Detail::IpAddress},
    {"at 12: 30: 45 today", nullptr, Detail::IpAddress},
    {"items 1,2,3,4", nullptr, Detail::IpAddress},
    {"totals 10,20,30.40", nullptr, Detail::IpAddress},
    // A middle dot or bullet after it parts the address from the next word.
    {"IP 203.0.113.9・device", "203.0.113.9", Detail::IpAddress},
    {"from 198.51.100.23•Tokyo", "198.51.100.23", Detail::IpAddress},
    {"IP 203.0.113.999・device", nullptr, Detail::IpAddress},
    {"v2・1.2.3.4x", nullptr, Detail::IpAddress},
    // URLs that carry a secret.
    {"db https://admin:hunter2@db.example.com/x ok", "https://admin:hunter2@db.example.com/x", Detail::Url},
    {"https://example.com/cb?state=1&access_token=a1b2c3", "https://example.com/cb?state=1&access_token=a1b2c3",
     Detail::Url},
    {"https://example.com/x?apiKey=zz9", "https://example.com/x?apiKey=zz9", Detail::Url},
    {"see https://example.com/docs?page=2.", nullptr, Detail::Url},
    {"https://user@example.com/", nullptr, Detail::Url},
    // The reader's blanks and a misread "@": the user name and password
    // after the scheme are enough.
    {"https : //deploy:Qw3rty !2026Gregistry.example", "https : //deploy:Qw3rty", Detail::Url},
    {"https: //deploy: Qw3rty!2026@registry.example/v2/ ok", "https: //deploy: Qw3rty!2026@registry.example/v2/",
     Detail::Url},
    {"\"mysql: //billing:: :S3cr3t-Pa55@10.1.2.3: 3:3306/db\"", "mysql: //billing:: :S3cr3t-Pa55@10.1.2.3:",
     Detail::Url},
    {"mysq1: //billing: S3cr3t- -Pa55@10.1.2.3 x", "mysq1: //billing: S3cr3t- -Pa55@10.1.2.3", Detail::Url},
    {"https: //example.com: 443 is down", nullptr, Detail::Url},
    {"https : //hooks.example/in/7731?api_key=Yd82KfLq", "https : //hooks.example/in/7731?api_key=Yd82KfLq",
     Detail::Url},
    {"https : // example.com/in?page=2", nullptr, Detail::Url},
    {"postgresql: //orbital: : Tr の ub4dor- 77@10 .20", "postgresql: //orbital: : Tr の ub4dor- 77@10", Detail::Url},
    {"https://example.com:8443/status", nullptr, Detail::Url},
    // Keys and tokens.
    {"token ghp_16C7e42F292c6912E7710c838347Ae178B4a", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", Detail::Key},
    {"github_pat_11ABCDEFG0123456789_abcdefghijklmnop", "github_pat_11ABCDEFG0123456789_abcdefghijklmnop",
     Detail::Key},
    {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", Detail::Key},
    {"AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE", Detail::Key},
    {"xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "xoxb-123456789012-1234567890123-AbCdEfGhIjKl", Detail::Key},
    {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
     "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N", Detail::Key},
    {"Session: 5f2b9c0e4a1d8e7f6a3b2c1d0e9f8a7b", "5f2b9c0e4a1d8e7f6a3b2c1d0e9f8a7b", Detail::Key},
    {"id 550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-446655440000", Detail::Key},
    {"Wi-Fi password: Tr0ub4dor&3", "Tr0ub4dor&3", Detail::Key},
    {"Password saved: vX9!kLm2qR", "vX9!kLm2qR", Detail::Key},
    {"IP - session 7f3e9a1c5b2d", "7f3e9a1c5b2d", Detail::Key},
    {"session expired", nullptr, Detail::Key},
    {"internationalization", nullptr, Detail::Key},
    {"gcc x86_64-linux-gnu-gcc-12 ok", nullptr, Detail::Key},
    {"ThisIsAVeryLongIdentifierName2024", nullptr, Detail::Key},
    {"ghp_short", nullptr, Detail::Key},
    // The reader's blanks inside a key.
    {"xoxb- 2741 - 5596 - Ta8ZqRw3EyU1", "xoxb- 2741 - 5596 - Ta8ZqRw3EyU1", Detail::Key},
    {"'sk_live_ 51Hq2vQe8Zr0Xy7Lm3Np6Tb9 (rotate it", "sk_live_ 51Hq2vQe8Zr0Xy7Lm3Np6Tb9", Detail::Key},
    {"sk_live 51Hq2vQe8Zr0Xy7Lm3Np6Tb9 (rotate it", "sk_live 51Hq2vQe8Zr0Xy7Lm3Np6Tb9", Detail::Key},  // "_" lost
    {"GITHUB_TOKEN=ghp_R8kZ2mQx7Vt4Lp9Wn3Yc6Hs 1Jd5FbOGa8Ue2", "ghp_R8kZ2mQx7Vt4Lp9Wn3Yc6Hs 1Jd5FbOGa8Ue2", Detail::Key},
    {"ID=AKTAI0SFODNN7EXAMPLE", "AKTAI0SFODNN7EXAMPLE", Detail::Key},  // the prefix's I read as T
    // An AWS key broken by a blank, or one character short.
    {"AWS key AKIA IOSFODNN7EXAMPI at", "AKIA IOSFODNN7EXAMPI", Detail::Key},
    {"AWS key AKIAIOSFODNN7EX APLE is", "AKIAIOSFODNN7EX APLE", Detail::Key},
    {"key AKIAIOSFODNN7EXAMPL", "AKIAIOSFODNN7EXAMPL", Detail::Key},
    {"AWS key AKIA IOSFODNN7EXAM at", nullptr, Detail::Key},
    {"AKIA IOSF ODNN7EXAMPLE", nullptr, Detail::Key},
    {"ASIA PACIFICREGIONSX", nullptr, Detail::Key},
    {"AWS_SECRET_ACCESS _KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
     Detail::Key},
    {"DB_PASSWORD=s3cr3t-value", "s3cr3t-value", Detail::Key},
    {"monkey=bananas1", nullptr, Detail::Key},
    {"STRIPE_KEY = \"_1ive_51HqLy]wDar]tT1zdp7dcXyZ\"", "_1ive_51HqLy]wDar]tT1zdp7dcXyZ", Detail::Key},
    {"PRIMARY_KEY = customer_id", nullptr, Detail::Key},
    {"key=short", nullptr, Detail::Key},
    // Japanese postal codes.
    {"〒123-4567 東京都", "〒123-4567", Detail::Postal},
    {"〒１２３－４５６７", "〒123-4567", Detail::Postal},
    {"7150-0002 Shibuya 2-21-1, Tokyo", "7150-0002", Detail::Postal},  // the mark read as a 7
    {"123-4567", nullptr, Detail::Postal},
    {"call 7150-0002 now", nullptr, Detail::Postal},
    {"T 105-0011 Tokyo", "T 105-0011", Detail::Postal},  // the mark read apart as a T
    {"T 105-0011 now", nullptr, Detail::Postal},
    {"150-0002 Shibuya 2-21-1, Tokyo", "150-0002", Detail::Postal},  // the mark not read
    {"ref 555-0147 today", nullptr, Detail::Postal},
    // A date next to a birth label, and a date with none.
    {"生年月日 1985年4月12日", "1985年4月12日", Detail::Birth},
    {"Date of birth: 12/04/1985", "12/04/1985", Detail::Birth},
    {"DOB: April 12, 1985", "April 12, 1985", Detail::Birth},
    {"生年月日：昭和60年4月12日", "昭和60年4月12日", Detail::Birth},
    {"生年 日 1990/07/21", "1990/07/21", Detail::Birth},  // the reader lost the 月
    {"年 日 1990/07/21", nullptr, Detail::Birth},
    {"Meeting on 12/04/1985", nullptr, Detail::Birth},
};

TEST(PrivateDetails, TableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto found = Find({c.line});
    if (!c.found) {
      for (const auto& d : found) ADD_FAILURE() << "found " << Name(d.kind) << " \"" << d.text << "\"";
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(Name(found[0].kind), Name(c.kind));
    EXPECT_EQ(found[0].text, c.found);
    ASSERT_EQ(found[0].boxes.size(), 1u);
  }
}

TEST(PrivateDetails, TheBoxCoversTheMatchedCharactersOnly) {
  // "Mail " is five characters: the address starts at 50 px and runs 22.
  const auto found = Find({"", "Mail qgp@yandex.example.com now"});
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].boxes.size(), 1u);
  const detect::DetailBox& b = found[0].boxes[0];
  EXPECT_FLOAT_EQ(b.x, 50);
  EXPECT_FLOAT_EQ(b.width, 220);
  EXPECT_FLOAT_EQ(b.y, kLinePitch);
  EXPECT_FLOAT_EQ(b.height, kLineHeight);
}

TEST(PrivateDetails, AnAddressBoxStartsWhereTheReadersWordDoes) {
  // Marks the address pattern leaves out are under the box up to the
  // blank; a label's "=" or ":" and Japanese print before it are not.
  struct BoxCase {
    const char* line;
    const char* found;
    float left;
  };
  const BoxCase cases[] = {
      {"url Qw3rty!2026@registry.example now", "2026@registry.example", 40},
      {"SMTP_USER=alerts@northwind.example", "alerts@northwind.example", 100},
      {"to:lena@example.fr", "lena@example.fr", 30},
      {"宛先taro@example.jp", "taro@example.jp", 20},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto found = Find({c.line});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, c.found);
    ASSERT_EQ(found[0].boxes.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].boxes[0].x, c.left);
  }
}

TEST(PrivateDetails, SeveralOnOneLineEachGetTheirOwn) {
  const auto found = Find({"a@b.example 192.168.0.1 +44 20 7946 0958"});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].kind, Detail::Email);
  EXPECT_EQ(found[1].kind, Detail::IpAddress);
  EXPECT_EQ(found[2].kind, Detail::Phone);
  EXPECT_LT(found[0].boxes[0].x + found[0].boxes[0].width, found[1].boxes[0].x);
}

TEST(PrivateDetails, ADetailOverTwoLinesGetsABoxOnEach) {
  struct Broken {
    std::vector<std::string> rows;
    Detail kind;
    std::string text;
    float firstFrom, firstTo, secondTo;  // in characters
  };
  const Broken cases[] = {
      {{"Write to john.smith@", "example.com thanks"}, Detail::Email, "john.smith@ example.com", 9, 20, 11},
      {{"Card no. 4111 1111", "1111 1111 is yours"}, Detail::Card, "4111 1111 1111 1111", 9, 18, 9},
      {{"https://example.com/cb?access_", "token=a1b2c3 done"}, Detail::Url,
       "https://example.com/cb?access_ token=a1b2c3", 0, 30, 12},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = Find(c.rows);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, c.kind);
    EXPECT_EQ(found[0].text, c.text);
    ASSERT_EQ(found[0].boxes.size(), 2u);
    EXPECT_FLOAT_EQ(found[0].boxes[0].x, c.firstFrom * kAdvance);
    EXPECT_FLOAT_EQ(found[0].boxes[0].x + found[0].boxes[0].width, c.firstTo * kAdvance);
    EXPECT_FLOAT_EQ(found[0].boxes[1].y, kLinePitch);
    EXPECT_FLOAT_EQ(found[0].boxes[1].x, 0);
    EXPECT_FLOAT_EQ(found[0].boxes[1].width, c.secondTo * kAdvance);
  }
  // Lines far apart are not one: the address on the first is whole, the
  // word at the start of the other is no part of it.
  std::vector<detect::TextLine> apart = {MakeLine("mail a@b.example", 0), MakeLine("Thanks", 5)};
  const auto found = detect::FindPrivateDetails(apart);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "a@b.example");
}

TEST(PrivateDetails, TheReadersPiecesOfALineAreMatchedAsOne) {
  // The reader gave one printed row as three lines: "+49" alone, "151" and
  // "6789" with a word read twice, and "2345" alone; a label sits above
  // with a box that reaches down over the row.
  detect::TextLine label = MakeLine("Phone", 0);
  label.words[0].height = label.height = 2 * kLineHeight;
  for (detect::Glyph& g : label.words[0].glyphs) g.height = 2 * kLineHeight;
  const std::vector<detect::TextLine> pieces = {
      label,
      MakeLine("+49", 1),
      MakeLine("151", 1, 40),
      MakeLine("2345", 1, 80),
      MakeLine("6789", 1, 130),
      MakeLine("151", 1, 40),
      MakeLine("51", 1, 50),
  };
  EXPECT_TRUE(detect::FindPrivateDetails(pieces).empty()) << "the pieces alone hold no phone number";
  const std::vector<detect::TextLine> rows = detect::MergeRows(pieces);
  ASSERT_EQ(rows.size(), 2u);
  const auto found = detect::FindPrivateDetails(rows);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Detail::Phone);
  EXPECT_EQ(found[0].text, "+49 151 2345 6789");
  ASSERT_EQ(found[0].boxes.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].boxes[0].x, 0);
  EXPECT_FLOAT_EQ(found[0].boxes[0].width, 170);
  EXPECT_FLOAT_EQ(found[0].boxes[0].y, kLinePitch);
  // Columns far apart on one row stay lines of their own.
  const auto columns = detect::MergeRows({MakeLine("Name", 0), MakeLine("4111", 0, 400)});
  EXPECT_EQ(columns.size(), 2u);
}

TEST(PrivateDetails, AGlyphBoxFarTooLargeStaysOutOfTheFrame) {
  // The reader gave the "m" a box over the next line and the next word.
  detect::TextLine line = MakeLine("mail qgp@example.com now", 0);
  detect::Glyph& m = line.words[1].glyphs[7];
  ASSERT_EQ(m.text, "m");
  m.height = 3 * kLineHeight;
  m.width = 8 * kAdvance;
  const auto found = detect::FindPrivateDetails({line});
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].boxes.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].boxes[0].height, kLineHeight);
  EXPECT_FLOAT_EQ(found[0].boxes[0].x + found[0].boxes[0].width, 20 * kAdvance);
}

detect::PictureView View(const QImage& picture) {
  return detect::PictureView{picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

// What the reader lost at a detail's ends is framed too: the box grows over
// the ink up to the next blank, and no further, nor over a bubble's edge.
TEST(PrivateDetails, TheBoxGrowsOverTheDetailsInkToTheNextBlank) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(16);
  const QFontMetricsF fm(font);
  const double left = 20, baseline = 36;
  {
    QImage picture(640, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString before = QStringLiteral("Mail "), address = QStringLiteral("henrietta.lindqvist@example.se");
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(QColor(0x8a, 0x8f, 0x98));  // muted grey
    p.drawText(QPointF(left, baseline), before + address + QStringLiteral(" today"));
    p.end();
    const double from = left + fm.horizontalAdvance(before);
    const QRectF ink = fm.tightBoundingRect(address).translated(from, baseline);
    // The reader gave "ist@example.se" only.
    const double read = from + fm.horizontalAdvance(QStringLiteral("henrietta.lindqv"));
    detect::DetailBox box{float(read), float(ink.top()), float(ink.right() - read), float(ink.height())};
    detect::GrowOverInk(View(picture), box);
    EXPECT_LE(box.x, ink.left() + 1);
    EXPECT_GE(box.x + box.width, ink.right() - 1);
    EXPECT_GT(box.x, left + fm.horizontalAdvance(QStringLiteral("Mail")));
    EXPECT_LT(box.x + box.width, from + fm.horizontalAdvance(address + QLatin1Char(' ')));
  }
  {
    // White print on a chat bubble that ends just after the code.
    QImage picture(400, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString before = QStringLiteral("code "), code = QStringLiteral("Tr0ub4dor");
    const double from = left + fm.horizontalAdvance(before);
    const QRectF ink = fm.tightBoundingRect(code).translated(from, baseline);
    const double bubbleRight = std::ceil(ink.right()) + 2;
    QPainter p(&picture);
    p.fillRect(QRectF(10, 10, bubbleRight - 10, 40), QColor(0x2b, 0x6c, 0xb0));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(left, baseline), before + code);
    p.end();
    const double half = ink.center().x();
    detect::DetailBox box{float(half), float(ink.top()), float(ink.right() - half), float(ink.height())};
    detect::GrowOverInk(View(picture), box);
    // A "T"'s bar lies above most of the row: what it leaves the frame's
    // padding (a sixth of the height) takes.
    EXPECT_LE(box.x, ink.left() + ink.height() / 6);
    EXPECT_GT(box.x, left + fm.horizontalAdvance(QStringLiteral("code")));
    EXPECT_LE(box.x + box.width, bubbleRight + 1);
  }
}

TEST(PrivateDetails, APemKeyBlockIsFramedLineByLineToItsEnd) {
  const auto found = Find({"-----BEGIN RSA PRIVATE KEY-----", "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn",
                           "/+K8sVbQ2mO9nD6e5dQ1r8zZ4lXy2Jk=", "-----END RSA PRIVATE KEY-----",
                           "Keep this file safe"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Detail::Key);
  ASSERT_EQ(found[0].boxes.size(), 4u);
  EXPECT_FLOAT_EQ(found[0].boxes[3].y, 3 * kLinePitch);
  EXPECT_FLOAT_EQ(found[0].boxes[0].x, 0);  // the dashes were read: nothing more
  EXPECT_FLOAT_EQ(found[0].boxes[0].width, 31 * kAdvance);
  // The dashes not read: the frame reaches over where they stand.
  const auto bare = Find({"BEGIN RSA PRIVATE KEY", "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn", "END RSA PRIVATE KEY"});
  ASSERT_EQ(bare.size(), 1u);
  ASSERT_EQ(bare[0].boxes.size(), 3u);
  for (size_t i : {size_t(0), size_t(2)}) {
    EXPECT_LE(bare[0].boxes[i].x, -5 * kAdvance) << i;
    EXPECT_GE(bare[0].boxes[i].x + bare[0].boxes[i].width, float(i == 0 ? 21 : 19) * kAdvance + 5 * kAdvance) << i;
  }
  EXPECT_FLOAT_EQ(bare[0].boxes[1].x, 0);  // the body's lines as read
}

TEST(PrivateDetails, ABirthDateBelowItsLabel) {
  const auto found = Find({"Date of birth", "12.04.1985", "Member since", "03.02.2020"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Detail::Birth);
  EXPECT_EQ(found[0].text, "12.04.1985");
}

TEST(PrivateDetails, TheUsersWordsAllowingTheReadersConfusions) {
  const std::vector<std::string> words = {"Kim Brandt", "Oslo", "Modem", "山田太郎", "Project B5"};
  struct WordCase {
    const char* line;
    const char* found;
  };
  const WordCase cases[] = {
      {"Contact K1m Brandt today", "K1m Brandt"},
      {"Dinner at 0SL0 on Friday", "0SL0"},
      {"the modern way", "modern"},
      {"担当 山 田 太 郎 様", "山 田 太 郎"},
      {"project bs status", "project bs"},
      {"Projekt B5", nullptr},
      {"Osloer Strasse", nullptr},
      {"KimBrandtx", nullptr},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto found = Find({c.line}, words);
    if (!c.found) {
      EXPECT_TRUE(found.empty()) << found[0].text;
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, Detail::UserWord);
    EXPECT_EQ(found[0].text, c.found);
  }
}

TEST(PrivateDetails, TheChecks) {
  EXPECT_TRUE(detect::LuhnValid("79927398713"));
  EXPECT_FALSE(detect::LuhnValid("79927398710"));
  EXPECT_FALSE(detect::LuhnValid("7992739871x"));
  EXPECT_TRUE(detect::IbanValid("GB82WEST12345698765432"));
  EXPECT_TRUE(detect::IbanValid("gb82west12345698765432"));
  EXPECT_FALSE(detect::IbanValid("GB83WEST12345698765432"));
  EXPECT_FALSE(detect::IbanValid("GB82WEST1234569876543"));   // one short for GB
  EXPECT_FALSE(detect::IbanValid("ZZ82WEST12345698765432"));  // no such country
}

TEST(PrivateDetails, TheWordListFile) {
  EXPECT_EQ(detect::ParseWordList("Kim Brandt\n\n  Oslo  \r\n# a note\n\t\nProject B5"),
            (std::vector<std::string>{"Kim Brandt", "Oslo", "Project B5"}));
  EXPECT_TRUE(detect::ParseWordList("").empty());
}

}  // namespace
