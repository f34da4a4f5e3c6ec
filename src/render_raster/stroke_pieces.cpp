#include "render_raster/stroke_pieces.h"

#include <algorithm>
#include <cmath>

namespace kestrine::raster {
namespace {

using Kind = core::PathElement::Kind;

struct Point {
  double x, y;
};

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

Point transform(const cairo_matrix_t& m, Point p) {
  return {m.xx * p.x + m.xy * p.y + m.x0, m.yx * p.x + m.yy * p.y + m.y0};
}

// Where the rasterizer puts a device coordinate: its fixed-point grid of 1/256 pixel.
double on_grid(double v) { return std::nearbyint(v * 256.0) / 256.0; }

// One stretch of a dash pattern laid along a path: on (drawn) or off, and its length.
struct Interval {
  bool on;
  double length;
};

// The dash pattern laid along a subpath, by length from the subpath's start.
class DashWalk {
 public:
  DashWalk(std::span<const double> pattern, double offset) : pattern_(pattern), offset_(offset) {
    for (double d : pattern) period_ += d;
  }

  double period() const { return period_; }

  // The middle of the first gap whose middle lies in [a, b) and which is at least 2 * margin
  // long; nothing when there is none.
  std::optional<double> gap_middle(double a, double b, double margin) const {
    Place place = locate(a);
    // Within one period from `a` every kind of gap of the pattern comes once.
    for (size_t step = 0; step < 2 * pattern_.size() + 2; ++step) {
      const double end = place.start + pattern_[place.index];
      if (!on(place.index)) {
        const double middle = 0.5 * (place.start + end);
        if (middle >= b) return std::nullopt;
        if (middle >= a && end - place.start >= 2 * margin) return middle;
      } else if (place.start >= b) {
        return std::nullopt;
      }
      place = {(place.index + 1) % pattern_.size(), end};
    }
    return std::nullopt;
  }

  // Appends the intervals over [a, a + length) to `out`; false when that would make more than
  // `limit` intervals.
  bool intervals(double a, double length, size_t limit, std::vector<Interval>& out) const {
    const double stop = a + length;
    Place place = locate(a);
    double from = a;
    while (from < stop) {
      if (out.size() >= limit) return false;
      const double end = std::min(place.start + pattern_[place.index], stop);
      out.push_back({on(place.index), std::max(0.0, end - from)});
      place = {(place.index + 1) % pattern_.size(), place.start + pattern_[place.index]};
      from = std::max(from, place.start);
    }
    return true;
  }

 private:
  // The interval holding a point of the path and the length along the path where it starts.
  struct Place {
    size_t index;
    double start;
  };

  static bool on(size_t index) { return index % 2 == 0; }

  // The rasterizer's own rule: an interval is left only once the phase reaches its end, so a
  // phase of exactly zero stays in the first interval even when that is empty.
  Place locate(double at) const {
    double phase = std::fmod(at + offset_, period_);
    if (phase < 0) phase += period_;
    size_t index = 0;
    for (size_t step = 0; step < pattern_.size() && phase > 0 && phase >= pattern_[index];
         ++step) {
      phase -= pattern_[index];
      index = (index + 1) % pattern_.size();
    }
    return {index, at - phase};
  }

  std::span<const double> pattern_;
  double offset_;
  double period_ = 0;
};

// One piece: an open polyline in user coordinates (or a whole closed subpath), with the cap and
// dash it is stroked with.
struct Piece {
  std::vector<double> xs;
  std::vector<double> ys;
  bool closed = false;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  // Empty for a solid stroke; otherwise the stroke's own pattern or one made for this piece.
  std::span<const double> dash;
  double dash_offset = 0;
  DeviceWindow bounds{};
  double length = 0;  // in device pixels

  size_t segments() const { return xs.size() - 1 + (closed ? 1 : 0); }
};

// Appends pieces to a CutStroke, stroking consecutive ones together while they share a cap and
// the stroke's own dash and offset, until they have the size of a piece.
class Collector {
 public:
  Collector(CutStroke& out, const RasterStroke& stroke) : out_(out), stroke_(stroke) {
    out_.dashes.push_back(stroke.dash);
  }

  void add(const Piece& piece) {
    const bool own_dash = piece.dash.empty() || piece.dash.data() == stroke_.dash.data();
    size_t dash = 0;
    if (!own_dash) {
      out_.dashes.emplace_back(piece.dash.begin(), piece.dash.end());
      dash = out_.dashes.size() - 1;
    }
    CutStroke::Stroke* last = out_.strokes.empty() ? nullptr : &out_.strokes.back();
    if (last != nullptr && own_dash && last->dash == 0 && last->cap == piece.cap &&
        last->dash_offset == piece.dash_offset &&
        (segments_ < kBatchSegments || length_ < kMinPiecePixels)) {
      const DeviceWindow& b = piece.bounds;
      last->bounds = {std::min(last->bounds.x0, b.x0), std::min(last->bounds.y0, b.y0),
                      std::max(last->bounds.x1, b.x1), std::max(last->bounds.y1, b.y1)};
    } else {
      out_.strokes.push_back({out_.subpaths.size(), out_.subpaths.size(), piece.cap, dash,
                              piece.dash_offset, piece.bounds});
      segments_ = 0;
      length_ = 0;
    }
    out_.subpaths.push_back({out_.xs.size(), out_.xs.size() + piece.xs.size(), piece.closed});
    out_.xs.insert(out_.xs.end(), piece.xs.begin(), piece.xs.end());
    out_.ys.insert(out_.ys.end(), piece.ys.begin(), piece.ys.end());
    ++out_.strokes.back().end_subpath;
    segments_ += piece.segments();
    length_ += piece.length;
  }

 private:
  CutStroke& out_;
  const RasterStroke& stroke_;
  size_t segments_ = 0;  // in the last stroke
  double length_ = 0;    // of the last stroke, in device pixels
};

// A place where a dashed subpath is cut: the length along the subpath, the segment it lies on
// and the point itself.
struct Cut {
  double at;
  size_t segment;
  Point point;
};

class Cutter {
 public:
  Cutter(const StrokeRun& run, const RasterStroke& stroke, const cairo_matrix_t& matrix,
         Collector& out)
      : run_(run), stroke_(stroke), matrix_(matrix), inverse_(matrix), out_(out) {
    cairo_matrix_invert(&inverse_);
    grid_.reserve(run.xs.size());
    for (size_t i = 0; i < run.xs.size(); ++i) {
      const Point d = transform(matrix, {run.xs[i], run.ys[i]});
      grid_.push_back({on_grid(d.x), on_grid(d.y)});
    }
  }

  void cut() {
    if (segments() >= kCutSegments) {
      if (stroke_.dash.empty() ? cut_solid() : cut_dashed()) return;
    }
    begin(stroke_.cap, stroke_.dash, run_.dash_offset);
    for (size_t i = 0; i < vertices(); ++i) add(user(i));
    piece_.closed = run_.closed;
    send();
  }

 private:
  size_t vertices() const { return run_.xs.size(); }
  // Segments of the subpath, a closed one's closing segment included.
  size_t segments() const { return run_.closed ? vertices() : vertices() - 1; }
  // Vertex `i`, counting on past the last vertex of a closed subpath to its first again.
  Point user(size_t i) const {
    i %= vertices();
    return {run_.xs[i], run_.ys[i]};
  }
  Point delta(size_t segment) const {
    const Point a = grid_[segment % vertices()], b = grid_[(segment + 1) % vertices()];
    return {b.x - a.x, b.y - a.y};
  }
  double device_length(size_t segment) const {
    const Point d = delta(segment);
    return std::hypot(d.x, d.y);
  }
  // The length in user units that the rasterizer gives the dash pattern along `segment`.
  double user_length(size_t segment) const {
    const Point d = delta(segment);
    return std::hypot(inverse_.xx * d.x + inverse_.xy * d.y, inverse_.yx * d.x + inverse_.yy * d.y);
  }

  void begin(cairo_line_cap_t cap, std::span<const double> dash, double dash_offset) {
    piece_.xs.clear();
    piece_.ys.clear();
    piece_.closed = false;
    piece_.cap = cap;
    piece_.dash = dash;
    piece_.dash_offset = dash_offset;
    piece_.bounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    piece_.length = 0;
  }

  void add(Point p) {
    const Point d = transform(matrix_, p);
    if (!piece_.xs.empty()) piece_.length += std::hypot(d.x - last_device_.x, d.y - last_device_.y);
    last_device_ = d;
    piece_.xs.push_back(p.x);
    piece_.ys.push_back(p.y);
    DeviceWindow& b = piece_.bounds;
    b.x0 = std::min(b.x0, d.x);
    b.y0 = std::min(b.y0, d.y);
    b.x1 = std::max(b.x1, d.x);
    b.y1 = std::max(b.y1, d.y);
  }

  void send() { out_.add(piece_); }

  // A point on the walk along the subpath: `t` of the way from vertex `vertex` to the next.
  struct Position {
    size_t vertex;
    double t;
    auto operator<=>(const Position&) const = default;
  };

  Point at(Position p) const {
    return p.t == 0 ? user(p.vertex) : lerp(user(p.vertex), user(p.vertex + 1), p.t);
  }

  // The position `length` device pixels of path after `p`; nothing when that is past vertex
  // `limit`.
  std::optional<Position> advance(Position p, double length, size_t limit) const {
    for (size_t v = p.vertex; v < limit; ++v) {
      const double d = device_length(v), ahead = (1 - p.t) * d;
      if (d > 0 && ahead >= length) return Position{v, p.t + length / d};
      length -= ahead;
      p.t = 0;
    }
    return std::nullopt;
  }

  // The position `length` device pixels of path before `p`; nothing when that is not after
  // `floor`.
  std::optional<Position> retreat(Position p, double length, Position floor) const {
    for (size_t v = p.vertex;; --v) {
      const double d = device_length(v), behind = p.t * d;
      if (d > 0 && behind >= length) {
        const Position back{v, p.t - length / d};
        if (floor < back) return back;
        return std::nullopt;
      }
      length -= behind;
      if (v <= floor.vertex) return std::nullopt;
      p.t = 1;
    }
  }

  // Where to cut near vertex `from`: the middle of the longest of the next kCutChoices segments
  // (not counting empty ones) before vertex `limit`, as far from the joins either side as those
  // segments allow.
  Position cut_near(size_t from, size_t limit) const {
    size_t best = from;
    for (size_t v = from, choices = 0; v < limit && choices < kCutChoices; ++v) {
      const double d = device_length(v);
      if (d == 0) continue;
      ++choices;
      if (d > device_length(best)) best = v;
    }
    return {best, 0.5};
  }

  // The solid pieces from `first` to `last`. Once a piece has kPieceSegments segments and
  // kMinPiecePixels of length, it is cut near its end; it ends kOverlapPixels / 2 of path after
  // the cut and the next piece starts as much before it.
  std::vector<std::pair<Position, Position>> solid_pieces(Position first, Position last) const {
    constexpr double kHalf = 0.5 * kOverlapPixels;
    std::vector<std::pair<Position, Position>> pieces;
    Position start = first;
    size_t end = start.vertex;
    double length = 0;
    while (++end < last.vertex) {
      length += device_length(end - 1);
      if (end - start.vertex < kPieceSegments || length < kMinPiecePixels) continue;
      const Position cut = cut_near(end, last.vertex);
      const auto piece_end = advance(cut, kHalf, last.vertex);
      const auto next_start = retreat(cut, kHalf, start);
      if (!piece_end || !next_start) continue;
      pieces.push_back({start, *piece_end});
      start = *next_start;
      end = cut.vertex;
      length = 0;
    }
    pieces.push_back({start, last});
    return pieces;
  }

  bool cut_solid() {
    const size_t n = vertices();
    Position first{0, 0}, last{n - 1, 0};
    if (run_.closed) {
      // A closed subpath is walked once round from a cut near its first vertex (counted from n,
      // so that the walk may reach back before it) to the same cut.
      constexpr double kHalf = 0.5 * kOverlapPixels;
      const Position cut = cut_near(n, 2 * n);
      const auto from = retreat(cut, kHalf, {0, 0});
      const auto to = advance({cut.vertex + n, cut.t}, kHalf, 3 * n);
      if (!from || !to) return false;
      first = *from;
      last = *to;
    }
    const auto pieces = solid_pieces(first, last);
    if (pieces.size() < 2) return false;
    for (size_t k = 0; k < pieces.size(); ++k) {
      const auto [from, to] = pieces[k];
      begin(CAIRO_LINE_CAP_BUTT, {}, 0);
      add(at(from));
      for (size_t v = from.vertex + 1; v <= to.vertex; ++v) add(user(v));
      if (to.t > 0) add(at(to));
      if (!run_.closed && stroke_.cap == CAIRO_LINE_CAP_SQUARE) {
        if (k == 0) lengthen(0, 0);
        if (k + 1 == pieces.size()) lengthen(piece_.xs.size() - 1, n - 1);
      }
      send();
    }
    if (!run_.closed && stroke_.cap == CAIRO_LINE_CAP_ROUND) {
      dot(user(0));
      dot(user(n - 1));
    }
    return true;
  }

  // Moves the end `index` of the current piece (vertex `vertex` of the subpath) out by half the
  // stroke width, along the subpath's direction there: the square cap a butt end lacks.
  void lengthen(size_t index, size_t vertex) {
    const bool at_start = vertex == 0;
    // The direction of the first segment the rasterizer keeps: it drops zero-length ones.
    size_t other = vertex;
    do {
      other = at_start ? other + 1 : other - 1;
    } while (other > 0 && other + 1 < vertices() && grid_[other].x == grid_[vertex].x &&
             grid_[other].y == grid_[vertex].y);
    const Point end = user(vertex), from = user(other);
    const double length = std::hypot(end.x - from.x, end.y - from.y);
    if (!(length > 0)) return;
    const double out = 0.5 * stroke_.width / length;
    piece_.xs[index] = end.x + (end.x - from.x) * out;
    piece_.ys[index] = end.y + (end.y - from.y) * out;
  }

  // How far a cap reaches beyond the end of a dash, along the path, in user units.
  double cap_reach() const {
    return stroke_.cap == CAIRO_LINE_CAP_BUTT ? 0.0 : 0.5 * static_cast<double>(stroke_.width);
  }

  // A round cap on its own: a round-capped stroke of zero length.
  void dot(Point p) {
    begin(CAIRO_LINE_CAP_ROUND, {}, 0);
    add(p);
    add(p);
    send();
  }

  // The cuts of a dashed subpath, each in the middle of a gap once the piece before it has
  // kPieceSegments segments and kMinPiecePixels of length; a closed subpath is cut as early as
  // it can be, so that the piece across its first vertex stays short. Also gives the subpath's
  // length.
  std::vector<Cut> dash_cuts(const DashWalk& walk, double& total) const {
    std::vector<Cut> cuts;
    double at = 0;
    size_t since = run_.closed ? kPieceSegments : 0;
    double since_length = run_.closed ? kMinPiecePixels : 0;
    for (size_t i = 0; i < segments(); ++i, ++since) {
      const double length = user_length(i), device = device_length(i);
      if (since >= kPieceSegments && since_length >= kMinPiecePixels && device > 0) {
        const double margin = kGapMarginPixels * length / device + cap_reach();
        if (auto middle = walk.gap_middle(at, at + length, margin)) {
          cuts.push_back({*middle, i, lerp(user(i), user(i + 1), (*middle - at) / length)});
          since = 0;
          since_length = 0;
        }
      }
      at += length;
      since_length += device;
    }
    total = at;
    return cuts;
  }

  bool cut_dashed() {
    const DashWalk walk(stroke_.dash, run_.dash_offset);
    double total = 0;
    const std::vector<Cut> cuts = dash_cuts(walk, total);
    if (cuts.empty()) return false;
    if (run_.closed && !wrap_pattern(walk, cuts, total)) return false;
    const size_t last = run_.closed ? cuts.size() - 1 : cuts.size();
    for (size_t k = 0; k <= last; ++k) {
      const Cut* from = k > 0 ? &cuts[k - 1] : nullptr;
      const Cut* to = k < cuts.size() ? &cuts[k] : nullptr;
      if (from == nullptr && run_.closed) continue;  // the piece across the first vertex
      begin(stroke_.cap, stroke_.dash, run_.dash_offset + (from ? from->at : 0));
      add(from ? from->point : user(0));
      const size_t end = to ? to->segment : vertices() - 1;
      for (size_t i = from ? from->segment + 1 : 1; i <= end; ++i) add(user(i));
      if (to) add(to->point);
      send();
    }
    if (run_.closed && !wrap_dash_.empty()) {
      // From the last cut round through the first vertex to the first cut.
      const Cut &from = cuts.back(), &to = cuts.front();
      begin(stroke_.cap, wrap_dash_, wrap_offset_);
      add(from.point);
      for (size_t i = from.segment + 1; i <= vertices() + to.segment; ++i) add(user(i));
      add(to.point);
      send();
    }
    return true;
  }

  // The pattern of the piece from the last cut of a closed subpath round to its first cut: the
  // dashes up to the first vertex, then the pattern from its start again, the dashes either
  // side joined when both are on, as the rasterizer joins them; none when that piece lies in one
  // gap. False when the pattern would be too fine.
  bool wrap_pattern(const DashWalk& walk, const std::vector<Cut>& cuts, double total) {
    std::vector<Interval> before, after;
    if (!walk.intervals(cuts.back().at, total - cuts.back().at, kMaxWrapIntervals, before) ||
        !walk.intervals(0, cuts.front().at, kMaxWrapIntervals, after)) {
      return false;
    }
    if (!before.empty() && !after.empty()) {
      if (before.back().on == after.front().on) {
        before.back().length += after.front().length;
        after.erase(after.begin());
      } else {
        keep_off_the_first_vertex(before.back(), after.front());
      }
    }
    before.insert(before.end(), after.begin(), after.end());
    wrap_dash_.clear();
    if (std::any_of(before.begin(), before.end(), [](const Interval& i) { return i.on; })) {
      encode_pattern(before, walk.period());
    }
    return true;
  }

  // Moves a dash that starts or ends exactly at the first vertex a little off it, into its own
  // side. The rasterizer switching a dash on at the very end of the closing segment would draw
  // a join there that the whole stroke, which starts its pattern over at that vertex, has not.
  void keep_off_the_first_vertex(Interval& before, Interval& after) const {
    const size_t first = device_length(0) > 0 ? 0 : segments() - 1;
    const double shift = kJunctionShiftPixels * user_length(first) / device_length(first);
    Interval& dash = before.on ? before : after;
    Interval& gap = before.on ? after : before;
    if (!(dash.length > shift)) return;
    dash.length -= shift;
    gap.length += shift;
  }

  // A cairo dash array and offset that run through `intervals` from their start. The array
  // starts with a dash, so a piece that starts in a gap starts at the end of the array, in a
  // final gap made longer by `slack` than needed: the offset is then found with room to spare
  // against rounding, which could otherwise land it on the dash before.
  void encode_pattern(const std::vector<Interval>& intervals, double slack) {
    const bool starts_off = !intervals.front().on;
    for (size_t k = starts_off ? 1 : 0; k < intervals.size(); ++k) {
      wrap_dash_.push_back(intervals[k].length);
    }
    if (!starts_off) {
      if (wrap_dash_.size() % 2 == 1) wrap_dash_.push_back(slack);
      wrap_offset_ = 0;
      return;
    }
    const double lead = intervals.front().length;
    double last_gap = lead;
    if (wrap_dash_.size() % 2 == 0) {
      last_gap = std::max(last_gap, wrap_dash_.back());
      wrap_dash_.pop_back();
    }
    wrap_dash_.push_back(last_gap + slack);
    double before_last = 0;
    for (size_t k = 0; k + 1 < wrap_dash_.size(); ++k) before_last += wrap_dash_[k];
    wrap_offset_ = before_last + (wrap_dash_.back() - lead);
  }

  const StrokeRun& run_;
  const RasterStroke& stroke_;
  const cairo_matrix_t& matrix_;
  cairo_matrix_t inverse_;
  Collector& out_;
  std::vector<Point> grid_;  // the vertices in device space, on the rasterizer's grid
  Piece piece_;
  Point last_device_{};  // the current piece's last point in device space
  std::vector<double> wrap_dash_;  // empty when the piece across the first vertex draws nothing
  double wrap_offset_ = 0;
};

bool in_range(const cairo_matrix_t& matrix, float x, float y) {
  const Point d = transform(matrix, {x, y});
  return std::fabs(d.x) <= kMaxDeviceCoordinate && std::fabs(d.y) <= kMaxDeviceCoordinate;
}

}  // namespace

std::optional<std::vector<StrokeRun>> long_polyline_runs(const RasterPath& path,
                                                         const cairo_matrix_t& matrix) {
  if (path.elements.size() < kCutSegments) return std::nullopt;
  std::vector<StrokeRun> runs;
  for (const auto& e : path.elements) {
    switch (e.kind) {
      case Kind::MoveTo: runs.push_back({{e.x[0]}, {e.y[0]}, false, 0}); break;
      case Kind::LineTo:
        runs.back().xs.push_back(e.x[0]);
        runs.back().ys.push_back(e.y[0]);
        break;
      case Kind::Close: runs.back().closed = true; break;
      case Kind::QuadTo:
      case Kind::CubicTo: return std::nullopt;
    }
    if (e.kind != Kind::Close && !in_range(matrix, e.x[0], e.y[0])) return std::nullopt;
  }
  return runs;
}

CutStroke cut_stroke(const std::vector<StrokeRun>& runs, const RasterStroke& stroke,
                     const cairo_matrix_t& matrix) {
  CutStroke cut{matrix, {}, {}, {}, {}, {}};
  Collector out(cut, stroke);
  for (const StrokeRun& run : runs) {
    if (!run.xs.empty()) Cutter(run, stroke, matrix, out).cut();
  }
  return cut;
}

}  // namespace kestrine::raster
