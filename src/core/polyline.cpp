#include "core/polyline.h"

#include <cmath>
#include <utility>

namespace kestrine::core {
namespace {

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// A NaN coordinate counts as unequal, so such a last point is never merged away.
bool same_point(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// One run of plottable points on its way into a path, fed a point at a time so that a run is
// never held whole: a million-point line then costs one pass over the caller's arrays.
//
// When thinning, each segment grows from the last kept point (`origin_`) along a fixed
// direction. A point's distance from the direction's line is |cross| / length, so the corridor
// the passed-over points need is (widest cross to the left - widest to the right) / length, and
// comparing the cross products with tolerance * length needs no square root or division per point.
// Reaches along the direction are dot products with `dir_`, in units of the length.
class RunWriter {
 public:
  RunWriter(Path& path, bool thin, double tolerance)
      : path_(path), thin_(thin), tolerance_(tolerance) {}

  void add(Point q) {
    const size_t i = count_++;
    if (i == 0) {
      emit(q);
      origin_ = q;
    } else if (!thin_) {
      emit(q);
    } else if (!has_segment_) {
      // Points within the tolerance of the origin are passed over until one sets a direction.
      start_segment(q, i);
    } else {
      follow(q, i);
    }
    prev_ = q;
  }

  // Ends the run: a thinned run of more than two points gets its last segment and last point;
  // shorter runs keep their points as they are.
  void end() {
    if (thin_ && count_ == 2) emit(prev_);
    if (thin_ && count_ > 2) {
      if (has_segment_) close_segment(prev_);
      if (!same_point(prev_, last_out_)) emit(prev_);
    }
    count_ = 0;
    has_segment_ = false;
  }

 private:
  struct Reach {
    double along = 0;
    Point point;
    size_t index = 0;

    void take_if(bool further, double to, Point at, size_t at_index) {
      along = further ? to : along;
      point.x = further ? at.x : point.x;
      point.y = further ? at.y : point.y;
      index = further ? at_index : index;
    }
  };

  void emit(Point p) {
    path_.push_back(count_ == 1 ? PathElement::move_to(p) : PathElement::line_to(p));
    last_out_ = p;
  }

  // The segment from the origin towards q, or none when q is within the tolerance of it and so
  // gives no usable direction.
  void start_segment(Point q, size_t i) {
    dir_ = minus(q, origin_);
    const double len2 = dot(dir_, dir_);
    has_segment_ = len2 > tolerance_ * tolerance_;
    if (!has_segment_) return;
    slack_ = tolerance_ * std::sqrt(len2);
    forward_ = {len2, q, i};
    backward_ = {0, q, 0};
    left_ = right_ = 0;
  }

  void follow(Point q, size_t i) {
    const Point v = minus(q, origin_);
    const double along = dot(dir_, v);
    const double cross = v.y * dir_.x - v.x * dir_.y;
    left_ = cross > left_ ? cross : left_;
    right_ = cross < right_ ? cross : right_;
    if (left_ - right_ > slack_) {
      // q leaves the corridor: the segment ends at the point before it.
      close_segment(prev_);
      origin_ = prev_;
      start_segment(q, i);
      return;
    }
    // Whether a noisy point reaches further is a coin toss: selected, not branched on.
    forward_.take_if(along > forward_.along, along, q, i);
    backward_.take_if(along < backward_.along, along, q, i);
  }

  // Ends the segment at `last`: the points passed over lie within the corridor of its line, so
  // the output covers them once it reaches their furthest points ahead and behind (in input
  // order, each only when it lies beyond the tolerance of the stretch from the origin to
  // `last`), and then `last`.
  void close_segment(Point last) {
    const double at_last = dot(dir_, minus(last, origin_));
    const bool ahead = forward_.along > std::fmax(0.0, at_last) + slack_;
    const bool behind = backward_.along < std::fmin(0.0, at_last) - slack_;
    Reach extremes[2];
    size_t count = 0;
    if (ahead) extremes[count++] = forward_;
    if (behind) extremes[count++] = backward_;
    if (count == 2 && extremes[1].index < extremes[0].index) std::swap(extremes[0], extremes[1]);
    for (size_t k = 0; k < count; ++k) emit(extremes[k].point);
    emit(last);
  }

  Path& path_;
  const bool thin_;
  const double tolerance_;
  size_t count_ = 0;  // points of the run so far
  Point prev_;
  Point last_out_;
  Point origin_;
  bool has_segment_ = false;
  Point dir_;
  double slack_ = 0;  // tolerance * |dir_|
  Reach forward_;     // furthest reach ahead, and furthest behind the origin (0: none)
  Reach backward_;
  double left_ = 0;   // widest cross product to the left (>= 0) and to the right (<= 0)
  double right_ = 0;
};

}  // namespace

PathNode line_xform(std::span<const double> xs, std::span<const double> ys,
                    const DataMap& map, StrokeStyle stroke, const Simplify& simplify) {
  const size_t n = std::min(xs.size(), ys.size());
  PathNode node;
  const bool thin = simplify.enabled && simplify.threshold > 0;
  // An unthinned line keeps a path element per point.
  if (!thin) node.path.reserve(n);
  RunWriter run(node.path, thin, simplify.threshold);
  for (size_t i = 0; i < n; ++i) {
    if (auto point = map.page_point(xs[i], ys[i])) {
      run.add(*point);
    } else {
      run.end();
    }
  }
  run.end();
  node.stroke = std::move(stroke);
  return node;
}

}  // namespace kestrine::core
