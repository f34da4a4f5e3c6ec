// The harness the native checks share. Each check prints one line, "ok: " or "FAILED: " and
// what it looked at; main returns checks_result(), which is non-zero once any check failed.
// tests/test_native.py runs the programs and shows their output.
#pragma once

#include <cstdio>
#include <string>

inline int& check_failures() {
  static int count = 0;
  return count;
}

// Prints the line of one check: `what`, then `found` after " -> " when given, then `expected`
// in parentheses when the check failed and it is given.
inline bool expect(bool ok, const std::string& what, const std::string& found = "",
                   const std::string& expected = "") {
  std::printf("%s: %s", ok ? "ok" : "FAILED", what.c_str());
  if (!found.empty()) std::printf(" -> %s", found.c_str());
  if (!ok && !expected.empty()) std::printf(" (expected %s)", expected.c_str());
  std::printf("\n");
  if (!ok) ++check_failures();
  return ok;
}

inline int checks_result() {
  if (check_failures() > 0) std::printf("%d failure(s)\n", check_failures());
  return check_failures() > 0 ? 1 : 0;
}
