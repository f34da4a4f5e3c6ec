#include "color/cvd.h"

#include <cstdio>
#include <string>

#include "util/errors.h"

namespace kestrine::color {
namespace {

// Rows give the simulated R, G, B; columns multiply the input R, G, B (linear light).
constexpr Matrix3 kProtanopia{{{0.152286, 1.052583, -0.204868},
                               {0.114503, 0.786281, 0.099216},
                               {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix3 kDeuteranopia{{{0.367322, 0.860646, -0.227968},
                                 {0.280085, 0.672501, 0.047413},
                                 {-0.01182, 0.04294, 0.968881}}};
constexpr Matrix3 kTritanopia{{{1.255528, -0.076749, -0.178779},
                               {-0.078411, 0.930809, 0.147602},
                               {0.004733, 0.691367, 0.3039}}};

const Matrix3& matrix_of(CvdKind kind) {
  switch (kind) {
    case CvdKind::Protanopia:
      return kProtanopia;
    case CvdKind::Deuteranopia:
      return kDeuteranopia;
    case CvdKind::Tritanopia:
      return kTritanopia;
  }
  return kProtanopia;
}

void append_code_point_escape(std::string& out, unsigned code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code_point);
  out += buffer;
}

// `text` as a double-quoted literal: quotes and backslashes escaped, tab, newline, carriage
// return and NUL by their short escapes, other control characters (C0, DEL, C1) as \u{..}.
// Everything else, including non-ASCII text, is copied as it is.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      append_code_point_escape(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, the C1 controls, are two bytes in UTF-8.
      append_code_point_escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

}  // namespace

CvdKind cvd_kind_from_name(std::string_view name) {
  if (name == "protanopia") return CvdKind::Protanopia;
  if (name == "deuteranopia") return CvdKind::Deuteranopia;
  if (name == "tritanopia") return CvdKind::Tritanopia;
  throw ValueError("unknown CVD kind " + quoted_literal(name));
}

Rgb8 simulate(const Rgb8& rgb, CvdKind kind) {
  Triple simulated = multiply(matrix_of(kind), srgb_to_linear(rgb));
  return linear_to_srgb(simulated);
}

}  // namespace kestrine::color
