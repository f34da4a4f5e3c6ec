#include "core/polyline.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace kestrine::core {
namespace {

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// A NaN coordinate counts as unequal, so such a last point is never merged away.
bool same_point(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// The caller's arrays and their map: a point is mapped where it is read, and mapped again (to
// the same value) when the thinning keeps it.
struct Samples {
  std::span<const double> xs;
  std::span<const double> ys;
  const DataMap& map;

  Point point(size_t i) const { return map.mapped(xs[i], ys[i]); }
};

// How far a segment reaches in one direction, and which input point reaches that far. The point
// itself is mapped again when it is emitted: keeping only these two per point halves what the
// pass selects.
struct Reach {
  double along = 0;
  size_t index = 0;

  void take_if(bool further, double to, size_t at_index) {
    along = further ? to : along;
    index = further ? at_index : index;
  }
};

// A segment growing from the last kept point (`origin`) along a fixed direction. A point's
// distance from the direction's line is |cross| / length, so the corridor the passed-over points
// need is (widest cross to the left - widest to the right) / length, and comparing the cross
// products with tolerance * length needs no square root or division per point. Reaches along the
// direction are dot products with `dir`, in units of the length.
struct Corridor {
  Point origin;
  Point dir;
  double slack = 0;  // tolerance * |dir|
  double left = 0;   // widest cross product to the left (>= 0) and to the right (<= 0)
  double right = 0;
  Reach forward;     // furthest reach ahead, and furthest behind the origin (0: none)
  Reach backward;

  // Takes q, input point i, into the segment; false, and nothing changed, when q leaves the
  // corridor.
  bool take(Point q, size_t i) {
    const Point v = minus(q, origin);
    const double along = dot(dir, v);
    const double cross = v.y * dir.x - v.x * dir.y;
    const double wider_left = cross > left ? cross : left;
    const double wider_right = cross < right ? cross : right;
    if (wider_left - wider_right > slack) return false;
    left = wider_left;
    right = wider_right;
    // Whether a noisy point reaches further is a coin toss: selected, not branched on.
    forward.take_if(along > forward.along, along, i);
    backward.take_if(along < backward.along, along, i);
    return true;
  }
};

// Takes points[0..count), input points first_index on, into the corridor for as long as they are
// plottable and stay in it; returns how many it took. The loop calls nothing and works on a copy,
// so the corridor's state stays in registers: this is where a dense line spends its time.
[[gnu::noinline]] size_t take_points(Corridor& corridor, const Point* points, size_t count,
                                     size_t first_index) {
  Corridor c = corridor;
  size_t k = 0;
  while (k < count && DataMap::plottable(points[k]) && c.take(points[k], first_index + k)) ++k;
  corridor = c;
  return k;
}

// One run of plottable points on its way into a path, fed a point at a time so that a run is
// never held whole: a million-point line then costs one pass over the caller's arrays.
class RunWriter {
 public:
  RunWriter(Path& path, bool thin, double tolerance, const Samples& samples)
      : path_(path), thin_(thin), tolerance_(tolerance), samples_(samples) {}

  // Whether the run is growing a thinned segment, which `follow_run` can take points into.
  bool in_segment() const { return has_segment_; }

  // Adds q, the page point of input point `index`.
  void add(Point q, size_t index) {
    const size_t i = count_++;
    if (i == 0) {
      emit(q);
      corridor_.origin = q;
    } else if (!thin_) {
      emit(q);
    } else if (!has_segment_) {
      // Points within the tolerance of the origin are passed over until one sets a direction.
      start_segment(q, index);
    } else if (!corridor_.take(q, index)) {
      // q leaves the corridor: the segment ends at the point before it.
      close_segment(prev_);
      corridor_.origin = prev_;
      start_segment(q, index);
    }
    prev_ = q;
  }

  // Takes the input points from `begin` on into the current segment for as long as they are
  // plottable and stay in its corridor, and returns the first one that does not (or the end).
  // Points are mapped a block at a time, apart from the corridor's loop.
  size_t follow_run(size_t begin, size_t end) {
    constexpr size_t kBlock = 64;
    Point block[kBlock];
    size_t i = begin;
    while (i < end) {
      const size_t count = std::min(kBlock, end - i);
      samples_.map.map_points(samples_.xs.data() + i, samples_.ys.data() + i, count, block);
      const size_t taken = take_points(corridor_, block, count, i);
      i += taken;
      if (taken < count) break;
    }
    if (i > begin) {
      count_ += i - begin;
      prev_ = samples_.point(i - 1);
    }
    return i;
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
  void emit(Point p) {
    path_.push_back(count_ == 1 ? PathElement::move_to(p) : PathElement::line_to(p));
    last_out_ = p;
  }

  // The segment from the origin towards q, or none when q is within the tolerance of it and so
  // gives no usable direction.
  void start_segment(Point q, size_t i) {
    Corridor& c = corridor_;
    c.dir = minus(q, c.origin);
    const double len2 = dot(c.dir, c.dir);
    has_segment_ = len2 > tolerance_ * tolerance_;
    if (!has_segment_) return;
    c.slack = tolerance_ * std::sqrt(len2);
    c.forward = {len2, i};
    c.backward = {0, i};
    c.left = c.right = 0;
  }

  // Ends the segment at `last`: the points passed over lie within the corridor of its line, so
  // the output covers them once it reaches their furthest points ahead and behind (in input
  // order, each only when it lies beyond the tolerance of the stretch from the origin to
  // `last`), and then `last`.
  void close_segment(Point last) {
    const Corridor& c = corridor_;
    const double at_last = dot(c.dir, minus(last, c.origin));
    const bool ahead = c.forward.along > std::fmax(0.0, at_last) + c.slack;
    const bool behind = c.backward.along < std::fmin(0.0, at_last) - c.slack;
    Reach extremes[2];
    size_t count = 0;
    if (ahead) extremes[count++] = c.forward;
    if (behind) extremes[count++] = c.backward;
    if (count == 2 && extremes[1].index < extremes[0].index) std::swap(extremes[0], extremes[1]);
    for (size_t k = 0; k < count; ++k) emit(samples_.point(extremes[k].index));
    emit(last);
  }

  Path& path_;
  const bool thin_;
  const double tolerance_;
  const Samples& samples_;
  size_t count_ = 0;  // points of the run so far
  Point prev_;
  Point last_out_;
  bool has_segment_ = false;
  Corridor corridor_;
};

}  // namespace

PathNode line_xform(std::span<const double> xs, std::span<const double> ys,
                    const DataMap& map, StrokeStyle stroke, const Simplify& simplify) {
  const size_t n = std::min(xs.size(), ys.size());
  PathNode node;
  const bool thin = simplify.enabled && simplify.threshold > 0;
  // An unthinned line keeps a path element per point.
  if (!thin) node.path.reserve(n);
  const Samples samples{xs, ys, map};
  RunWriter run(node.path, thin, simplify.threshold, samples);
  for (size_t i = 0; i < n; ++i) {
    if (run.in_segment()) {
      i = run.follow_run(i, n);
      if (i == n) break;
    }
    const Point point = samples.point(i);
    if (DataMap::plottable(point)) {
      run.add(point, i);
    } else {
      run.end();
    }
  }
  run.end();
  node.stroke = std::move(stroke);
  return node;
}

}  // namespace kestrine::core
