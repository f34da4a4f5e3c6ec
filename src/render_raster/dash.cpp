#include "render_raster/dash.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>

namespace kestrine::raster {
namespace {

using core::Affine;
using core::Path;
using core::PathElement;
using core::Point;

using Kind = PathElement::Kind;

// The length in device pixels a dash of zero length is drawn with, along the path: rasterizers
// cap no zero-length subpath, and a segment this short shows only its caps, oriented along the
// path as they should be.
constexpr double kDotPixels = 1.0 / 64;

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The parameter range [t0, t1] of the segment a -> b (device points) inside `w`; t0 > t1 when
// it misses (Liang-Barsky).
std::pair<double, double> inside_range(Point a, Point b, const DeviceWindow& w) {
  double t0 = 0, t1 = 1;
  auto edge = [&](double p, double q) {
    if (p == 0) {
      if (q < 0) t0 = 2;  // parallel to this edge and outside it
      return;
    }
    const double r = q / p;
    if (p < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
  };
  const double dx = b.x - a.x, dy = b.y - a.y;
  edge(-dx, a.x - w.x0);
  edge(dx, w.x1 - a.x);
  edge(-dy, a.y - w.y0);
  edge(dy, w.y1 - a.y);
  if (!(t0 <= t1)) return {1, 0};
  return {t0, t1};
}

class Dasher {
 public:
  Dasher(std::span<const float> pattern, const Affine& transform, const DeviceWindow& window,
         size_t piece_elements, const std::function<void(Path&)>& take)
      : pattern_(pattern),
        period_(std::accumulate(pattern.begin(), pattern.end(), 0.0)),
        transform_(transform),
        window_(window),
        dot_(kDotPixels / stretch(transform)),
        piece_elements_(piece_elements),
        take_(take) {}

  // Hands over the dashes not yet taken.
  void finish() {
    end_subpath(false);
    take_(out_);
    out_.clear();
  }

  void add(const PathElement& e) {
    switch (e.kind) {
      case Kind::MoveTo:
        end_subpath(false);
        start_ = current_ = e.p[0];
        begin_subpath();
        return;
      case Kind::Close:
        if (!open_) return;
        segment(start_);
        end_subpath(true);
        current_ = start_;
        return;
      default: break;
    }
    if (!open_) begin_subpath();
    segment(e.p[0]);  // a line: curves are flattened before
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  Point device(Point p) const {
    const Affine& t = transform_;
    return {t[0] * p.x + t[2] * p.y + t[4], t[1] * p.x + t[3] * p.y + t[5]};
  }

  void begin_subpath() {
    open_ = true;
    index_ = 0;
    left_ = pattern_[0];
    on_ = true;
    drawn_ = false;
    walked_ = 0;
    begin_ = out_.size();
    first_end_ = kNone;
    first_from_start_ = false;
  }

  void next_interval() {
    on_ = !on_;
    index_ = (index_ + 1) % pattern_.size();
    left_ = pattern_[index_];
  }

  // Ends the dash being drawn at `at`: the first end of this subpath's first dash is noted.
  // A full piece is handed over then, between dashes.
  void end_dash() {
    drawn_ = false;
    if (first_end_ == kNone) first_end_ = out_.size();
    if (out_.size() >= piece_elements_) hand_over_piece();
  }

  // Hands over the dashes made so far but this subpath's first one when it starts at the
  // subpath's first point: a close may yet carry the last dash on into it.
  void hand_over_piece() {
    const auto first = out_.begin() + static_cast<ptrdiff_t>(begin_);
    const auto first_end = out_.begin() + static_cast<ptrdiff_t>(first_end_);
    Path kept;
    if (open_ && first_from_start_) {
      kept.assign(first, first_end);
      out_.erase(first, first_end);
    }
    take_(out_);
    out_ = std::move(kept);
    begin_ = 0;
    first_end_ = out_.size();
  }

  // Moves the pattern on by `distance` without making dashes: whole periods at once.
  void skip(double distance) {
    if (drawn_) end_dash();
    if (distance < left_) {
      left_ -= distance;
      return;
    }
    distance -= left_;
    next_interval();
    distance = std::fmod(distance, period_);
    while (distance >= left_) {
      distance -= left_;
      next_interval();
    }
    left_ -= distance;
  }

  // Makes the dashes of a -> b (of length `length`) from distance `from` to `to` along it.
  void walk(Point a, Point b, double length, double from, double to) {
    if (on_ && !drawn_) {
      if (walked_ + from == 0 && index_ == 0) first_from_start_ = true;
      out_.push_back(PathElement::move_to(lerp(a, b, from / length)));
      drawn_ = true;
    }
    double at = from;
    while (left_ <= to - at) {
      at += left_;
      const Point p = lerp(a, b, at / length);
      if (on_) {
        const bool dot = out_.back().kind == Kind::MoveTo;  // nothing drawn since it began
        out_.push_back(PathElement::line_to(dot ? lerp(p, b, dot_ / length) : p));
        end_dash();
      } else {
        out_.push_back(PathElement::move_to(p));
        drawn_ = true;
      }
      next_interval();
    }
    left_ -= to - at;
    // A dash that began right at `to` goes on along the next segment.
    if (on_ && !(at == to && out_.back().kind == Kind::MoveTo)) {
      out_.push_back(PathElement::line_to(lerp(a, b, to / length)));
    }
  }

  void segment(Point to) {
    const Point a = current_;
    current_ = to;
    const double length = std::hypot(to.x - a.x, to.y - a.y);
    if (!(length > 0)) return;
    const auto [t0, t1] = inside_range(device(a), device(to), window_);
    if (t0 > t1) {
      skip(length);
    } else {
      if (t0 > 0) skip(t0 * length);
      walk(a, to, length, t0 * length, t1 * length);
      if (t1 < 1) skip((1 - t1) * length);
    }
    walked_ += length;
  }

  // A closed subpath drawn on at its last point and from its first carries its last dash on
  // into its first; one dash all the way round is the closed outline itself.
  void end_subpath(bool closed) {
    if (!open_) return;
    open_ = false;
    if (closed && drawn_ && first_from_start_) {
      if (first_end_ == kNone) {
        out_.push_back(PathElement::close());
        return;
      }
      out_.insert(out_.end(), out_.begin() + static_cast<ptrdiff_t>(begin_) + 1,
                  out_.begin() + static_cast<ptrdiff_t>(first_end_));
      out_.erase(out_.begin() + static_cast<ptrdiff_t>(begin_),
                 out_.begin() + static_cast<ptrdiff_t>(first_end_));
    }
    // A dash started at the very end draws nothing.
    if (out_.size() > begin_ && out_.back().kind == Kind::MoveTo) out_.pop_back();
  }

  std::span<const float> pattern_;
  double period_;
  const Affine& transform_;
  DeviceWindow window_;
  double dot_;  // user units
  size_t piece_elements_;
  const std::function<void(Path&)>& take_;
  Path out_;
  Point start_, current_;
  bool open_ = false;
  size_t index_ = 0;   // the pattern interval the pen is in
  double left_ = 0;    // of that interval
  bool on_ = true;     // whether it is a dash
  bool drawn_ = false;  // whether a dash of `out_` is open at the pen
  double walked_ = 0;  // along the subpath
  size_t begin_ = 0;   // where this subpath's dashes start in `out_`
  size_t first_end_ = 0;  // where its first dash ends in `out_`, kNone while it goes on
  bool first_from_start_ = false;  // whether its first dash is drawn from its first point
};

}  // namespace

void dash_path(const Path& path, std::span<const float> pattern, const Affine& transform,
               const DeviceWindow& window, double flatness, size_t piece_elements,
               const std::function<void(Path&)>& take) {
  Dasher dasher(pattern, transform, window, piece_elements, take);
  auto dash_all = [&](const Path& lines) {
    for (const auto& e : lines) dasher.add(e);
  };
  has_curves(path) ? dash_all(flattened(path, transform, flatness, window)) : dash_all(path);
  dasher.finish();
}

}  // namespace kestrine::raster
