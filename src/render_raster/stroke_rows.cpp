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

void StrokeRows::gather(double y0, double y1, const core::Affine& transform, BLPath& path) const {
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
  if (path.reserve(path.size() + total) != BL_SUCCESS) throw std::bad_alloc();
  for (const BLRange& run : runs) {
    if (path.addPath(sorted_, run) != BL_SUCCESS) throw std::bad_alloc();
  }
}

int64_t StrokeRows::index(double y) {
  return static_cast<int64_t>(std::clamp(std::floor(y / kBucketRows), -1e15, 1e15));
}

}  // namespace kestrine::raster
