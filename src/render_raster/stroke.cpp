#include "render_raster/stroke.h"

#include "core/dash.h"
#include "render_raster/canvas.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <span>
#include <vector>

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

// Chords per sector at most, and the smallest angle one spans: a pen many pixels wide needs
// no finer circle than this.
constexpr int kMaxSectorSteps = 64;
constexpr double kMinSectorStep = 3.14159265358979323846 / 128;

class PieceBuilder {
 public:
  // `flatness` in user units.
  PieceBuilder(const RasterStroke& stroke, double flatness)
      : stroke_(stroke), half_(0.5 * stroke.width) {
    // The angle whose chord strays `flatness` from the circle: r (1 - cos(step / 2)).
    const double ratio = std::clamp(1 - flatness / half_, -1.0, 1.0);
    step_ = std::max(2 * std::acos(ratio), kMinSectorStep);
  }

  // The pieces added so far, as one path.
  BLPath outline() const {
    BLPath path;
    uint8_t* commands;
    BLPoint* vertices;
    if (path.modifyOp(BL_MODIFY_OP_ASSIGN_FIT, commands_.size(), &commands, &vertices) !=
        BL_SUCCESS) {
      throw std::bad_alloc();
    }
    std::copy(commands_.begin(), commands_.end(), commands);
    std::copy(vertices_.begin(), vertices_.end(), vertices);
    return path;
  }

  // One subpath: its points without repeats, and whether it is closed.
  void subpath(std::vector<Vec> points, bool closed) {
    if (closed && points.size() > 1 && points.back().x == points.front().x &&
        points.back().y == points.front().y) {
      points.pop_back();
    }
    const size_t n = points.size();
    if (n == 0) return;
    if (n == 1) {
      dot_at(points[0]);
      return;
    }
    const size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) segment(points[i], points[(i + 1) % n]);
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
      const Vec p = points[i];
      join(p, p - points[(i + n - 1) % n], points[(i + 1) % n] - p);
    }
    if (!closed) {
      cap(points[0], points[0] - points[1]);
      cap(points[n - 1], points[n - 1] - points[n - 2]);
    }
  }

 private:
  // The unit normal of `d`, half a width long.
  Vec normal(Vec d) const {
    const double length = std::hypot(d.x, d.y);
    return Vec{-d.y, d.x} * (half_ / length);
  }

  // A polygon wound the way every piece is: positive area in the device's y-down frame.
  void polygon(std::span<const Vec> corners) {
    double area = 0;
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) area += cross(corners[i], corners[(i + 1) % n]);
    if (area == 0) return;
    // Kept as plain arrays and handed over whole: a path call per vertex costs more than the
    // rest of the piece.
    for (size_t k = 0; k < n; ++k) {
      const Vec& c = area > 0 ? corners[k] : corners[n - 1 - k];
      commands_.push_back(k == 0 ? BL_PATH_CMD_MOVE : BL_PATH_CMD_ON);
      vertices_.emplace_back(c.x, c.y);
    }
    commands_.push_back(BL_PATH_CMD_CLOSE);
    vertices_.emplace_back(NAN, NAN);
  }
  void polygon(std::initializer_list<Vec> corners) {
    polygon(std::span<const Vec>(corners.begin(), corners.size()));
  }

  // The sector of the pen's circle at `p` from offset `a` to offset `b` (both half a width
  // long), the short way round, as a polygon within the flatness of the circle. Its inner
  // points are `a` turned on by equal steps; it ends on `b` itself, where the next piece starts.
  void sector(Vec p, Vec a, Vec b) {
    const double angle = std::atan2(cross(a, b), dot(a, b));
    const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(angle) / step_)), 1,
                                 kMaxSectorSteps);
    const double c = std::cos(angle / steps), s = std::sin(angle / steps);
    fan_.assign({p, p + a});
    Vec r = a;
    for (int k = 1; k < steps; ++k) {
      r = Vec{r.x * c - r.y * s, r.x * s + r.y * c};
      fan_.push_back(p + r);
    }
    fan_.push_back(p + b);
    polygon(fan_);
  }

  // A whole pen circle, as four quarter sectors.
  void disc(Vec p) {
    const Vec e{half_, 0}, s{0, half_};
    sector(p, e, s);
    sector(p, s, e * -1);
    sector(p, e * -1, s * -1);
    sector(p, s * -1, e);
  }

  void segment(Vec a, Vec b) {
    const Vec n = normal(b - a);
    polygon({a + n, b + n, b - n, a - n});
  }

  // The corner at `p` from direction `in` to direction `out`.
  void join(Vec p, Vec in, Vec out) {
    const Vec n0 = normal(in), n1 = normal(out);
    const double turn = dot(n0, out);
    if (turn == 0 && dot(in, out) > 0) return;  // straight on
    if (stroke_.join == BL_STROKE_JOIN_ROUND) {
      if (turn == 0) {  // straight back: half the pen's circle ahead
        cap_sectors(p, in);
        return;
      }
      const double side = turn > 0 ? -1.0 : 1.0;
      sector(p, n0 * side, n1 * side);
      return;
    }
    if (turn == 0) return;
    const double side = turn > 0 ? -1.0 : 1.0;  // toward the outer side of the corner
    const Vec a = p + n0 * side, b = p + n1 * side;
    // cos of the turn; the miter reaches 1 / sqrt((1 + cos) / 2) half-widths.
    const double cosine = dot(n0, n1) / (half_ * half_);
    if (stroke_.join == BL_STROKE_JOIN_MITER_BEVEL &&
        (1 + cosine) / 2 >= 1 / (kMiterLimit * kMiterLimit)) {
      polygon({p, a, p + (n0 + n1) * (side / (1 + cosine)), b});
    } else {
      polygon({p, a, b});
    }
  }

  // The cap at the open end `p`, pointing along `outward`.
  void cap(Vec p, Vec outward) {
    if (stroke_.cap == BL_STROKE_CAP_ROUND) {
      cap_sectors(p, outward);
    } else if (stroke_.cap == BL_STROKE_CAP_SQUARE) {
      const Vec n = normal(outward);
      const Vec ahead = Vec{n.y, -n.x};  // half a width along `outward`
      polygon({p + n, p + n + ahead, p - n + ahead, p - n});
    }
  }

  // The half of the pen's circle at `p` ahead along `outward`.
  void cap_sectors(Vec p, Vec outward) {
    const Vec n = normal(outward);
    const Vec ahead = Vec{n.y, -n.x};
    sector(p, n, ahead);
    sector(p, ahead, n * -1);
  }

  // A subpath of one point: round caps make a disc, square caps an upright square.
  void dot_at(Vec p) {
    if (stroke_.cap == BL_STROKE_CAP_ROUND) {
      disc(p);
    } else if (stroke_.cap == BL_STROKE_CAP_SQUARE) {
      polygon({{p.x - half_, p.y - half_}, {p.x + half_, p.y - half_},
               {p.x + half_, p.y + half_}, {p.x - half_, p.y + half_}});
    }
  }

  const RasterStroke& stroke_;
  double half_;
  double step_;  // radians per chord of the pen's circle
  std::vector<Vec> fan_;
  std::vector<uint8_t> commands_;
  std::vector<BLPoint> vertices_;
};

// The union of pieces of the polyline `path`.
BLPath polyline_outline(const RasterPath& path, const RasterStroke& stroke, double flatness) {
  PieceBuilder builder(stroke, flatness);
  std::vector<Vec> points;
  bool closed = false;
  bool drawn = false;  // a move-to alone is no subpath to stroke
  auto flush = [&] {
    if (drawn) builder.subpath(std::move(points), closed);
    points.clear();
    closed = drawn = false;
  };
  for (const auto& e : path.elements) {
    if (e.kind == Kind::MoveTo) {
      flush();
    } else if (e.kind == Kind::Close) {
      closed = true;
      continue;
    } else {
      drawn = true;
    }
    const Vec p{e.x[0], e.y[0]};
    if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
  }
  flush();
  return builder.outline();
}

}  // namespace

BLPath stroke_outline(const RasterPath& path, const RasterStroke& stroke, double stretch) {
  return polyline_outline(path, stroke, kCurveFlatness / stretch);
}

void fill_stroke_outline(BLContext& ctx, const BLPath& outline, const core::Color& color) {
  ctx.setFillRule(BL_FILL_RULE_NON_ZERO);
  ctx.fillPath(outline, to_bl_color(color));
}

void stroke_path(BLContext& ctx, const RasterPath& path, const RasterStroke& stroke,
                 const core::Color& color) {
  const BLMatrix2D& m = ctx.finalTransform();
  const double stretch = std::max(std::hypot(m.m00, m.m01), std::hypot(m.m10, m.m11));
  fill_stroke_outline(ctx, stroke_outline(path, stroke, stretch), color);
}

}  // namespace kestrine::raster
