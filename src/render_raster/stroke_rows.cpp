#include "render_raster/stroke_rows.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrine::raster {

StrokeRows::StrokeRows(const BLPath& outline, const core::Affine& transform) {
  struct Piece {
    double top, bottom;
    size_t start, end;  // its commands and vertices in `outline`
  };
  std::vector<Piece> pieces;
  const uint8_t* commands = outline.commandData();
  const BLPoint* vertices = outline.vertexData();
  const size_t size = outline.size();
  size_t k = 0;
  while (k < size) {  // a piece runs from a move-to to the next
    const size_t start = k;
    double top = INFINITY, bottom = -INFINITY;
    do {
      if (commands[k] != BL_PATH_CMD_CLOSE) {
        const double y = transform[1] * vertices[k].x + transform[3] * vertices[k].y;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
      ++k;
    } while (k < size && commands[k] != BL_PATH_CMD_MOVE);
    if (top <= bottom) pieces.push_back({top, bottom, start, k});
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.top < b.top; });
  // The pieces again, in that order (those without a finite row left out), and the buckets as
  // ranges of them.
  size_t kept = 0;
  for (const Piece& piece : pieces) kept += piece.end - piece.start;
  uint8_t* sorted_commands;
  BLPoint* sorted_vertices;
  if (sorted_.modifyOp(BL_MODIFY_OP_ASSIGN_FIT, kept, &sorted_commands, &sorted_vertices) !=
      BL_SUCCESS) {
    throw std::bad_alloc();
  }
  size_t at = 0;
  for (const Piece& piece : pieces) {
    tallest_ = std::max(tallest_, piece.bottom - piece.top);
    const int64_t row = index(piece.top);
    if (buckets_.empty() || buckets_.back().index != row) {
      buckets_.push_back({row, piece.bottom, at, at});
    }
    Bucket& bucket = buckets_.back();
    bucket.bottom = std::max(bucket.bottom, piece.bottom);
    std::copy(commands + piece.start, commands + piece.end, sorted_commands + at);
    std::copy(vertices + piece.start, vertices + piece.end, sorted_vertices + at);
    at += piece.end - piece.start;
    bucket.end = at;
  }
}

namespace {

// Whether the polygon of `count` vertices at `vertices` (a piece: lines only, closed), drawn
// under `transform`, is convex and holds every corner of `box`. A corner on its edge counts as
// held: the piece then still covers all of the corner's pixels.
bool piece_holds(const uint8_t* commands, const BLPoint* vertices, size_t count,
                 const core::Affine& transform, const Box& box) {
  // The corners: every command up to the closes at the end.
  size_t n = 0;
  while (n < count && commands[n] != BL_PATH_CMD_CLOSE) {
    if (commands[n] != (n == 0 ? BL_PATH_CMD_MOVE : BL_PATH_CMD_ON)) return false;
    ++n;
  }
  if (n < 3) return false;
  for (size_t k = n; k < count; ++k) {
    if (commands[k] != BL_PATH_CMD_CLOSE) return false;
  }
  const auto corner = [&](size_t i) {
    const BLPoint& v = vertices[i % n];
    return BLPoint(transform[0] * v.x + transform[2] * v.y + transform[4],
                   transform[1] * v.x + transform[3] * v.y + transform[5]);
  };
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const BLPoint a = corner(i), b = corner(i + 1);
    area += a.x * b.y - b.x * a.y;
  }
  // A transform that mirrors turns the winding round.
  const double sign = area > 0 ? 1.0 : area < 0 ? -1.0 : 0.0;
  if (sign == 0) return false;
  const BLPoint box_corners[4] = {BLPoint(box.x0, box.y0), BLPoint(box.x1, box.y0),
                                  BLPoint(box.x0, box.y1), BLPoint(box.x1, box.y1)};
  for (size_t i = 0; i < n; ++i) {
    const BLPoint a = corner(i), b = corner(i + 1), c = corner(i + 2);
    const double ex = b.x - a.x, ey = b.y - a.y;
    // Convex: every turn goes the winding's way (or straight on).
    if (sign * (ex * (c.y - b.y) - ey * (c.x - b.x)) < 0) return false;
    for (const BLPoint& at : box_corners) {
      if (!(sign * (ex * (at.y - a.y) - ey * (at.x - a.x)) >= 0)) return false;
    }
  }
  return true;
}

}  // namespace

bool StrokeRows::gather(const Box& box, const core::Affine& transform, BLPath& path) const {
  const double y0 = box.y0, y1 = box.y1;
  const auto before = [](const Bucket& bucket, int64_t row) { return bucket.index < row; };
  auto it = std::lower_bound(buckets_.begin(), buckets_.end(),
                             index(y0 - transform[5] - tallest_), before);
  const auto last = std::lower_bound(it, buckets_.end(), index(y1 - transform[5]) + 1, before);
  // Buckets that reach the rows, as runs of the sorted outline.
  std::vector<BLRange> runs;
  size_t total = 0;
  for (; it != last; ++it) {
    if (it->bottom + transform[5] < y0) continue;
    if (!runs.empty() && runs.back().end == it->start) {
      runs.back().end = it->end;
    } else {
      runs.push_back(BLRange(it->start, it->end));
    }
    total += it->end - it->start;
  }
  // A pen far wider than the page makes pieces that each cover every band: one of them is
  // enough, where filling them all would cost every band the whole outline.
  const uint8_t* commands = sorted_.commandData();
  const BLPoint* vertices = sorted_.vertexData();
  for (const BLRange& run : runs) {
    size_t k = run.start;
    while (k < run.end) {
      const size_t start = k++;
      while (k < run.end && commands[k] != BL_PATH_CMD_MOVE) ++k;
      if (piece_holds(commands + start, vertices + start, k - start, transform, box)) return true;
    }
  }
  if (path.reserve(path.size() + total) != BL_SUCCESS) throw std::bad_alloc();
  for (const BLRange& run : runs) {
    if (path.addPath(sorted_, run) != BL_SUCCESS) throw std::bad_alloc();
  }
  return false;
}

int64_t StrokeRows::index(double y) {
  return static_cast<int64_t>(std::clamp(std::floor(y / kBucketRows), -1e15, 1e15));
}

}  // namespace kestrine::raster
