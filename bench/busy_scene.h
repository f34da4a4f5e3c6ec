// A busy page shared by the native benchmarks and the native tests: stroked and filled paths in
// nested clipped groups, some with group opacity.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/scene.h"

namespace kestrine::bench {

// Builds the same page on every run: 12 groups, each clipped to a rectangle and then to a circle
// at its centre, each holding paths / groups twelve-point polylines. The division is integer, so
// 3000 paths gives 250 per group, but 100 would give 8 per group and 96 in all.
inline core::Scene busy_scene(double width, double height, int paths) {
  core::Scene scene(width, height);
  uint64_t state = 12345;
  auto next = [&] {  // a small LCG: the same page on every machine
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits over 2^53 give a uniform double in [0, 1).
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const int groups = 12;
  for (int g = 0; g < groups; ++g) {
    double gx = next() * width * 0.7, gy = next() * height * 0.7;
    // Groups start in the first 70% of each side and span 30–60% of it, so some run past the page
    // edge.
    double gw = width * 0.3 + next() * width * 0.3, gh = height * 0.3 + next() * height * 0.3;
    scene.begin_group(core::ClipPath{core::rect_path(gx, gy, gw, gh), false}, core::kIdentity,
                      g % 3 == 0 ? 0.8f : 1.0f);
    scene.begin_group(core::ClipPath{core::circle_path(gx + gw / 2, gy + gh / 2, gw / 2), false},
                      core::kIdentity, 1.0f);
    for (int k = 0; k < paths / groups; ++k) {
      std::vector<core::Point> points;
      double x = gx + next() * gw, y = gy + next() * gh;
      for (int p = 0; p < 12; ++p) {
        points.push_back({x, y});
        x += (next() - 0.5) * 60;
        y += (next() - 0.5) * 60;
      }
      core::PathNode node;
      // Even-numbered paths get a fill; odd ones are only stroked.
      node.path = core::polyline_path(points, k % 2 == 0);
      uint8_t shade = static_cast<uint8_t>(next() * 255);
      if (k % 2 == 0) node.fill = core::Color{shade, 100, static_cast<uint8_t>(255 - shade), 200};
      // Strokes are 1 to 3 units wide, and every fifth path is dashed.
      node.stroke = core::StrokeStyle{core::Color{20, 20, 20, 255}, 1.0 + next() * 2,
                                      k % 5 == 0 ? std::optional<std::vector<float>>({4, 2})
                                                 : std::nullopt,
                                      core::LineCap::Round, core::LineJoin::Miter};
      scene.push_node(core::Node{std::move(node)});
    }
    // The two ends close the circle clip and then the rectangle clip, in reverse order of opening.
    scene.end_group();
    scene.end_group();
  }
  return scene;
}

}  // namespace kestrine::bench
