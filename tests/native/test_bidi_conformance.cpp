// Unicode's own conformance data for the bidi algorithm (BidiCharacterTest.txt) through the
// run splitting that shapes labels: for every line, the level of every character the algorithm
// keeps and the order in which the characters are displayed. Run by tests/test_native.py with
// the file's path; prints the first failures and a count, and exits non-zero when any fails.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/native/check.h"
#include "text/bidi.h"
#include "util/utf8.h"

using namespace kestrine;

namespace {

constexpr int kFailuresShown = 20;
constexpr int kRemoved = -1;  // "x": a character rule X9 removes, with no level and no place

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

struct Case {
  std::u32string text;
  text::ParagraphDirection direction;
  std::vector<int> levels;
  std::vector<size_t> order;
};

Case parse(const std::string& line) {
  const auto fields = split(line, ';');
  if (fields.size() != 5) throw std::runtime_error("a line of other than five fields");
  Case c;
  for (const auto& code : words(fields[0])) c.text += static_cast<char32_t>(std::stoul(code, nullptr, 16));
  const int direction = std::stoi(fields[1]);
  c.direction = direction == 0   ? text::ParagraphDirection::LeftToRight
                : direction == 1 ? text::ParagraphDirection::RightToLeft
                                 : text::ParagraphDirection::FirstStrong;
  for (const auto& level : words(fields[3])) c.levels.push_back(level == "x" ? kRemoved : std::stoi(level));
  for (const auto& index : words(fields[4])) c.order.push_back(std::stoul(index));
  return c;
}

// The levels and display order our runs give, in the test's terms: characters counted from 0.
struct Result {
  std::vector<int> levels;
  std::vector<size_t> order;
};

Result run_case(const Case& c) {
  std::string utf8;
  std::vector<size_t> character_at;  // per byte, the index of its character
  for (size_t k = 0; k < c.text.size(); ++k) {
    append_utf8(utf8, c.text[k]);
    character_at.resize(utf8.size(), k);
  }
  Result result;
  result.levels.assign(c.text.size(), kRemoved);
  for (const text::BidiRun& run : text::bidi_runs(utf8, c.direction)) {
    std::vector<size_t> characters;
    for (size_t byte = run.offset; byte < run.offset + run.length; ++byte) {
      const size_t k = character_at[byte];
      if (characters.empty() || characters.back() != k) characters.push_back(k);
    }
    if (run.right_to_left()) std::reverse(characters.begin(), characters.end());
    for (size_t k : characters) {
      result.levels[k] = run.level;
      if (c.levels[k] != kRemoved) result.order.push_back(k);
    }
  }
  return result;
}

// "levels 1 x 0, order 2 0" of a case or a result.
std::string described(const std::vector<int>& levels, const std::vector<size_t>& order) {
  std::string out = "levels";
  for (int level : levels) {
    out += ' ';
    out += level == kRemoved ? std::string("x") : std::to_string(level);
  }
  out += ", order";
  for (size_t index : order) {
    out += ' ';
    out += std::to_string(index);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: test_bidi_conformance BidiCharacterTest.txt\n");
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::printf("cannot read %s\n", argv[1]);
    return 2;
  }
  int cases = 0;
  int failures = 0;
  int line_number = 0;
  for (std::string line; std::getline(file, line);) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    ++cases;
    const Case c = parse(line);
    Result result = run_case(c);
    // Rule X9's removed characters have no level to compare.
    for (size_t k = 0; k < c.levels.size(); ++k) {
      if (c.levels[k] == kRemoved) result.levels[k] = kRemoved;
    }
    if (result.levels == c.levels && result.order == c.order) continue;
    if (++failures <= kFailuresShown) {
      std::string what = "line ";
      what += std::to_string(line_number);
      what += ": ";
      what += line;
      expect(false, what, described(result.levels, result.order), described(c.levels, c.order));
    }
  }
  std::string what = std::to_string(cases);
  what += " lines of ";
  what += argv[1];
  what += ", levels and display order";
  std::string found = std::to_string(failures);
  found += " differ";
  expect(cases > 0 && failures == 0, what, found);
  return checks_result();
}
