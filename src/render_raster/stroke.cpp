#include "render_raster/stroke.h"

#include "render_raster/dash.h"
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
// `r` turned by the angle whose cosine and sine are c and s.
Vec turned(Vec r, double c, double s) { return {r.x * c - r.y * s, r.x * s + r.y * c}; }

// Chords per sector at most, and the smallest angle one spans: a pen many pixels wide needs
// no finer circle than this.
constexpr int kMaxSectorSteps = 64;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMinSectorStep = kPi / 128;

// How far from the line a point that runs back along it may stray, in flatnesses (a quarter of
// a pixel): the thinning of dense lines leaves retraced points this far off their line.
constexpr double kRetraceSlack = 5;

class PieceBuilder {
 public:
  // `flatness` in user units.
  PieceBuilder(const RasterStroke& stroke, double flatness)
      : stroke_(stroke), half_(0.5 * stroke.width), retrace_slack_(kRetraceSlack * flatness) {
    // The angle whose chord strays `flatness` from the circle: r (1 - cos(step / 2)).
    const double ratio = std::clamp(1 - flatness / half_, -1.0, 1.0);
    step_ = std::max(2 * std::acos(ratio), kMinSectorStep);
    // A step of half a turn or more takes any sector in one chord.
    cos_step_ = step_ < kPi ? std::cos(step_) : -1.0;
    sin_step_ = std::sin(step_);
  }

  // Room for the pieces of a path of `points` points as a thin pen strokes it: a quadrilateral
  // (four corners and the close) and a one-chord join (three and the close) each.
  void reserve(size_t points) {
    constexpr size_t kEntriesPerPoint = 9;
    commands_.reserve(points * kEntriesPerPoint);
    vertices_.reserve(points * kEntriesPerPoint);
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
    if (closed) {
      for (size_t i = 0; i < n; ++i) {
        segment(points[i], points[(i + 1) % n]);
        join(points[i], points[i] - points[(i + n - 1) % n], points[(i + 1) % n] - points[i]);
      }
      return;
    }
    if (stroke_.join != BL_STROKE_JOIN_ROUND) {
      open_polyline(points, true, true);
      return;
    }
    // A stretch where the line runs back along itself is drawn as the capsule it covers, so
    // that its anti-aliased edges are drawn once: the rasterizer adds up the coverage of pieces
    // that overlap within an edge pixel, and a noisy line thinned to a few points per pixel
    // retraces itself often. Only stretches between two round joins are replaced, whose discs
    // lie within the capsule, as do the joins where the line enters and leaves it.
    size_t from = 0;  // where the part of the line not yet drawn starts
    for (size_t k = 2; k + 2 < n; ++k) {
      const size_t start = k - 1;
      if (!turns_back(points[start], points[k], points[k + 1])) continue;
      const Vec origin = points[start];
      const Vec along = points[k] - origin;
      const Vec unit = along * (1 / std::hypot(along.x, along.y));
      size_t end = k + 1;
      while (end + 2 < n && std::fabs(cross(unit, points[end + 1] - origin)) <= retrace_slack_) {
        ++end;
      }
      Vec low = origin, high = origin;
      for (size_t i = start; i <= end; ++i) {
        const double t = dot(points[i] - origin, unit);
        if (t < dot(low - origin, unit)) low = points[i];
        if (t > dot(high - origin, unit)) high = points[i];
      }
      open_polyline(std::span(points).subspan(from, start + 1 - from), from == 0, false);
      capsule(low, high);
      from = end;
      k = end;
    }
    open_polyline(std::span(points).subspan(from), from == 0, true);
  }

 private:
  // Whether the line from `a` through `b` turns back at `b` to `c` along itself: `c` lies behind
  // `b` and within the retrace slack of the line.
  bool turns_back(Vec a, Vec b, Vec c) const {
    const Vec in = b - a;
    return dot(in, c - b) < 0 &&
           std::fabs(cross(in, c - a)) <= retrace_slack_ * std::hypot(in.x, in.y);
  }

  // The pieces of an open polyline of at least two points: its segments, the joins at its
  // inner points, and the caps at the ends asked for.
  void open_polyline(std::span<const Vec> points, bool cap_start, bool cap_end) {
    const size_t n = points.size();
    if (n < 2) return;
    for (size_t i = 0; i + 1 < n; ++i) segment(points[i], points[i + 1]);
    for (size_t i = 1; i + 1 < n; ++i) {
      join(points[i], points[i] - points[i - 1], points[i + 1] - points[i]);
    }
    if (cap_start) cap(points[0], points[0] - points[1]);
    if (cap_end) cap(points[n - 1], points[n - 1] - points[n - 2]);
  }

  // The pen swept from `a` to `b` with round ends.
  void capsule(Vec a, Vec b) {
    if (a.x == b.x && a.y == b.y) {
      disc(a);
      return;
    }
    segment(a, b);
    cap_sectors(a, a - b);
    cap_sectors(b, b - a);
  }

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
  // points are `a` turned on by whole steps while `b` is more than a step further round; it ends
  // on `b` itself, where the next piece starts. A pen so wide that half its circle takes more
  // than the most chords a sector may have spreads them evenly instead.
  void sector(Vec p, Vec a, Vec b) {
    fan_.assign({p, p + a});
    if (step_ >= kPi / kMaxSectorSteps) {
      // The way round follows the sign of the turn, as atan2's does (a +0 turn is a left one).
      const double s = std::signbit(cross(a, b)) ? -sin_step_ : sin_step_;
      const double within_a_step = cos_step_ * half_ * half_;
      Vec r = a;
      for (int k = 1; k < kMaxSectorSteps && dot(r, b) < within_a_step; ++k) {
        r = turned(r, cos_step_, s);
        fan_.push_back(p + r);
      }
    } else {
      const double angle = std::atan2(cross(a, b), dot(a, b));
      const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(angle) / step_)), 1,
                                   kMaxSectorSteps);
      const double c = std::cos(angle / steps), s = std::sin(angle / steps);
      Vec r = a;
      for (int k = 1; k < steps; ++k) {
        r = turned(r, c, s);
        fan_.push_back(p + r);
      }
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
  double cos_step_;
  double sin_step_;
  double retrace_slack_;  // user units
  std::vector<Vec> fan_;
  std::vector<uint8_t> commands_;
  std::vector<BLPoint> vertices_;
};

}  // namespace

BLPath stroke_outline(const RasterPath& path, const RasterStroke& stroke,
                      const core::Affine& transform) {
  PieceBuilder builder(stroke, kCurveFlatness / stretch(transform));
  builder.reserve(path.elements.size());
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

void fill_stroke_outline(BLContext& ctx, const BLPath& outline, const core::Color& color) {
  ctx.setFillRule(BL_FILL_RULE_NON_ZERO);
  ctx.fillPath(outline, to_bl_color(color));
}

void stroke_path(BLContext& ctx, const RasterPath& path, const RasterStroke& stroke,
                 const core::Color& color) {
  const BLMatrix2D& m = ctx.finalTransform();
  const core::Affine transform{m.m00, m.m01, m.m10, m.m11, m.m20, m.m21};
  fill_stroke_outline(ctx, stroke_outline(path, stroke, transform), color);
}

}  // namespace kestrine::raster
