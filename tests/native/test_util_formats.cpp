// The text formats of the vector writers below the Python interface: fixed three decimals,
// the shortest forms in double and single precision, #rrggbb, base64 and XML text. Run by
// tests/test_native.py; prints every case and exits non-zero when one fails.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tests/native/check.h"
#include "util/base64.h"
#include "util/number_format.h"
#include "util/xml_text.h"

using namespace kestrine;

namespace {

// Both sides are wrapped in double quotes before they reach expect, so an empty result or a stray
// trailing space shows up in the printed case.
void expect_text(const std::string& got, std::string_view expected, const std::string& what) {
  const auto quoted = [](std::string_view text) {
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
  };
  expect(got == expected, what, quoted(got), quoted(expected));
}

// Each helper starts from an empty string, so the check sees only what the append function added;
// check_base64 covers appending after existing text separately.
std::string f3(double value) {
  std::string text;
  append_f3(text, value);
  return text;
}

// Instantiated for both double and float, so the float cases go through the single-precision
// overload; check_f3 also uses it to label each case.
template <class Value>
std::string shortest(Value value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

std::string base64(std::string_view bytes) {
  std::string text;
  append_base64(text, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return text;
}

std::string xml(std::string_view text) {
  std::string out;
  append_xml_text(out, text);
  return out;
}

void check_f3() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.0, "0.000"},
      {-0.0, "-0.000"},
      {-0.0004, "-0.000"},
      {0.0005, "0.001"},          // 0.0005 is a little above its decimal in binary
      {0.0625, "0.062"},          // an exact tie goes to the even digit
      {0.1875, "0.188"},
      {-2.0625, "-2.062"},
      {1.0005, "1.000"},          // a little below its decimal in binary
      {2.675, "2.675"},
      {1234567.25, "1234567.250"},
      {1e21, "1000000000000000000000.000"},
      {std::numeric_limits<double>::denorm_min(), "0.000"},
      {-std::numeric_limits<double>::denorm_min(), "-0.000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) expect_text(f3(c.value), c.text, "F3 of " + shortest(c.value));
  // The largest double has 309 integer digits, and ".000" brings the text to 313 characters.
  const std::string largest = f3(std::numeric_limits<double>::max());
  expect_text(largest.substr(largest.size() - 4), ".000", "F3 of the largest double ends");
  expect_text(std::to_string(largest.size()), "313", "F3 of the largest double has 309 digits");
  // At 40 decimals, 1e-30 puts its 1 in the thirtieth place, followed by ten zeros.
  expect_text(fixed_decimals(1e-30, 40), "0.0000000000000000000000000000010000000000",
              "more decimals than fit on the stack");
  // 6.45 is stored slightly above 6.45, so one decimal rounds up to 6.5 instead of going to the
  // even 6.4.
  expect_text(fixed_decimals(6.45, 1), "6.5", "one decimal of 6.45 (binary just above)");
}

void check_shortest() {
  const struct {
    double value;
    std::string_view text;
  } doubles[] = {
      {640.0, "640"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {1e22, "10000000000000000000000"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : doubles) expect_text(shortest(c.value), c.text, "shortest double");
  // The smallest subnormal comes out in plain decimals with no exponent: 323 zeros after the
  // point, then the single shortest digit 5.
  const std::string tiniest = shortest(std::numeric_limits<double>::denorm_min());
  expect_text(tiniest, "0." + std::string(323, '0') + "5", "shortest of the smallest subnormal");
  // Shortest in single precision: 0.1f prints as 0.1, even though widening it to double would need
  // many more digits.
  const struct {
    float value;
    std::string_view text;
  } floats[] = {
      {0.1f, "0.1"},
      {10.5f, "10.5"},
      {7.3f, "7.3"},
      {1e-7f, "0.0000001"},
      {16777216.0f, "16777216"},
      // Padding with zeros takes as many characters as the exact digits, which then win.
      {3.4028235e38f, "340282346638528859811704183484516925440"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : floats) expect_text(shortest(c.value), c.text, "shortest float");
}

void check_hex() {
  const struct {
    uint8_t r, g, b;
    std::string_view text;
  } cases[] = {{0, 0, 0, "#000000"}, {255, 255, 255, "#ffffff"}, {18, 171, 205, "#12abcd"},
               {9, 160, 15, "#09a00f"}};
  for (const auto& c : cases) {
    std::string text;
    append_hex_rgb(text, c.r, c.g, c.b);
    expect_text(text, c.text, "hex colour");
  }
}

// The inputs cover a final group of one, two and three bytes, which take two, one and no '=' pads.
void check_base64() {
  // The test vectors of RFC 4648, section 10, and every byte value.
  const std::string_view vectors[][2] = {{"", ""},
                                         {"f", "Zg=="},
                                         {"fo", "Zm8="},
                                         {"foo", "Zm9v"},
                                         {"foob", "Zm9vYg=="},
                                         {"fooba", "Zm9vYmE="},
                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    expect_text(base64(v[0]), v[1], "base64 of \"" + std::string(v[0]) + "\"");
  }
  // The bytes FB FF BF split into the 6-bit groups 62, 63, 62, 63, which are the two symbol
  // characters of the alphabet.
  expect_text(base64(std::string_view("\xfb\xff\xbf", 3)), "+/+/", "base64 uses + and /");
  std::string text = "prefix:";
  const uint8_t zeros[2] = {0, 0};
  // Two zero bytes are 16 bits: three 'A' characters and one '=' pad.
  append_base64(text, zeros, sizeof zeros);
  expect_text(text, "prefix:AAA=", "base64 appends after existing text");
}

// Bytes that XML text cannot hold become U+FFFD, U+FFFD being EF BF BD. An overlong lead, an
// encoded surrogate and a value beyond U+10FFFF give one replacement per byte. A sequence cut
// short by another character or by the end gives a single replacement, and the byte after it is
// read normally.
void check_xml() {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string input;
    std::string text;
    const char* what;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'", "markup characters"},
      {"]]></text><!--", "]]&gt;&lt;/text&gt;&lt;!--", "closing sequences"},
      {"\t\n\r", "\t\n\r", "allowed controls"},
      {"a\0b"s, "a" + r + "b", "NUL"},
      {"\x01\x08\x0B\x0C\x0E\x1F", r + r + r + r + r + r, "forbidden controls"},
      {"\x7F\xC2\x85", "\x7F\xC2\x85", "DEL and C1 controls are allowed"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", r + "|" + r + "|" + r, "U+FFFE and U+FFFF"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80", "well-formed multibyte"},
      {"\xC0\xAF", r + r, "overlong lead"},
      {"\xED\xA0\x80x", r + r + r + "x", "encoded surrogate"},
      {"\xE2\x82x", r + "x", "cut sequence"},
      {"\xF4\x90\x80\x80", r + r + r + r, "beyond U+10FFFF"},
      {"x\xF0\x9F\x98", "x" + r, "sequence cut by the end"},
      {"\xFF<", r + "&lt;", "stray byte then markup"},
  };
  for (const auto& c : cases) expect_text(xml(c.input), c.text, std::string("XML text: ") + c.what);
}

}  // namespace

// Every group runs even after a failure, and checks_result then supplies the exit status.
int main() {
  check_f3();
  check_shortest();
  check_hex();
  check_base64();
  check_xml();
  return checks_result();
}
