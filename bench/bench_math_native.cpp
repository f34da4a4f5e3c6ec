// The native half of bench/bench_math.py: where the time of one math label goes. For each of a
// thousand typical axis labels it times, separately, building the font context (settings read
// under their locks), reaching the faces (parsed once per process, then found in the cache) and
// the layout itself (parsing and assembling the boxes). Prints "name value" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "math/faces.h"
#include "math/layout.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> typical_labels(size_t count) {
  const char* patterns[] = {"$10^{-%zu}$", "$\\alpha_%zu$", "$\\frac{1}{%zu}$",
                            "$x_{%zu}^2$", "time $t_%zu$ (s)"};
  std::vector<std::string> labels;
  for (size_t k = 0; k < count; ++k) {
    char label[64];
    std::snprintf(label, sizeof label, patterns[k % 5], k % 9 + 1);
    labels.emplace_back(label);
  }
  return labels;
}

}  // namespace

int main() {
  using namespace kestrine;
  constexpr size_t kLabels = 1000;
  constexpr int kRounds = 5;
  constexpr float kSize = 8;
  const std::vector<std::string> labels = typical_labels(kLabels);
  // The first call reads the font database and parses the faces; it is not part of the rounds.
  const auto first = Clock::now();
  math::LayoutBudget first_budget("bench", labels[0]);
  math::build_layout(math::math_context("body"), labels[0], kSize, first_budget);
  const double first_call = seconds_since(first);

  double context_best = 1e9, faces_best = 1e9, layout_best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double context_time = 0, faces_time = 0, layout_time = 0;
    for (const std::string& label : labels) {
      auto start = Clock::now();
      const text::MathFonts context = math::math_context("body");
      context_time += seconds_since(start);
      start = Clock::now();
      const std::optional<math::MathFaces> faces = math::open_math_faces(context);
      faces_time += seconds_since(start);
      if (!faces) return 1;
      start = Clock::now();
      // The layout's time includes its memory budget, which every call makes.
      math::LayoutBudget budget("bench", label);
      const math::Layout box = math::build_layout(*faces, label, kSize, budget);
      layout_time += seconds_since(start);
      if (!(box.width > 0)) return 1;
    }
    context_best = std::min(context_best, context_time);
    faces_best = std::min(faces_best, faces_time);
    layout_best = std::min(layout_best, layout_time);
  }
  std::printf("labels %zu\nfirst_call_seconds %.9f\ncontext_seconds %.9f\nfaces_seconds %.9f\n"
              "layout_seconds %.9f\n",
              kLabels, first_call, context_best, faces_best, layout_best);
  return 0;
}
