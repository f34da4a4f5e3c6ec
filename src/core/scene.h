// The retained scene: an ordered tree of finished marks in page points (y down, origin top-left).
// It only grows. Heavy payloads (font files, pixels, fields) are immutable shared buffers, so a
// finished scene can be read by any number of renderers at once without locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/color.h"
#include "core/glyphs.h"
#include "core/path.h"
#include "util/errors.h"
#include "util/large_buffer.h"
#include "util/limits.h"

namespace kestrine::core {

// The positions of a field. They are not filled when allocated: a field is written in full by
// the workers that compute it, and zeroing tens of megabytes on one thread first would cost
// more than the mapping itself.
class FieldValues {
 public:
  explicit FieldValues(size_t count) : values_(large_array<float>(count)), size_(count) {}
  float* data() { return values_.get(); }
  const float* data() const { return values_.get(); }
  size_t size() const { return size_; }
  std::span<const float> view() const { return {values_.get(), size_}; }

 private:
  LargeArray<float> values_;
  size_t size_;
};

// The colour field an image was mapped from, kept so that a resampler can re-map values.
struct ImageField {
  std::shared_ptr<const FieldValues> values;  // normalised positions, NaN = no colour
  SharedBytes lut;
};

struct ImageData {
  // width * height * 4 bytes, straight alpha, rows top to bottom; null for a colormapped image,
  // whose pixels its field gives (image_pixels)
  SharedBytes rgba;
  std::optional<ImageField> field;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A transform (a, b, c, d, e, f): (x, y) -> (a x + c y + e, b x + d y + f).
using Affine = std::array<double, 6>;

inline constexpr Affine kIdentity{1, 0, 0, 1, 0, 0};

// outer ∘ inner: applies `inner` first, then `outer`.
Affine compose(const Affine& outer, const Affine& inner);

// The transform that undoes `t`; nothing when `t` is singular or not finite.
std::optional<Affine> inverse(const Affine& t);

struct Node;

struct PathNode {
  Path path;
  std::optional<StrokeStyle> stroke;
  std::optional<Color> fill;
  bool even_odd = false;
};

struct TextNode {
  std::vector<GlyphRun> runs;
  double x = 0;
  double y = 0;
  Color color{};
};

struct ImageNode {
  ImageData image;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // normalised: x0 <= x1, y0 <= y1
};

struct MarkersNode {
  Path marker;  // one marker outline centred on (0, 0)
  std::vector<Point> positions;
  std::optional<std::vector<Color>> colors;
  std::optional<StrokeStyle> stroke;
  std::optional<Color> fill;
  bool even_odd = false;
};

struct Group {
  std::vector<Node> children;
  std::optional<ClipPath> clip;
  Affine transform = kIdentity;
  float opacity = 1.0f;
};

struct Node {
  std::variant<PathNode, TextNode, ImageNode, MarkersNode, Group> value;
};

// The handlers of a walk over node kinds, one per kind: std::visit(NodeVisitor{...}, node.value)
// does not compile when a kind is added and a walker does not say what it does with it.
template <class... Handlers>
struct NodeVisitor : Handlers... {
  using Handlers::operator()...;
};

// Flatness tolerance of circle clips, in points.
inline constexpr double kClipCircleTolerance = 0.05;

// The closed path of a circle as cubic arcs that stay within `tolerance` points of it.
Path circle_path(double cx, double cy, double r, double tolerance = kClipCircleTolerance);

// The closed rectangle path (x, y) -> (x + w, y) -> (x + w, y + h) -> (x, y + h).
Path rect_path(double x, double y, double w, double h);

// A walker's count of the groups it has entered, one level per instance. The scene never nests
// deeper than kMaxGroupDepth, so a deeper walk means a broken tree and throws Panic.
class GroupLevel {
 public:
  explicit GroupLevel(size_t& depth) : depth_(depth) {
    if (depth_ >= kMaxGroupDepth) throw Panic("group nesting deeper than a scene allows");
    ++depth_;
  }
  ~GroupLevel() { --depth_; }
  GroupLevel(const GroupLevel&) = delete;
  GroupLevel& operator=(const GroupLevel&) = delete;

 private:
  size_t& depth_;
};

class Scene {
 public:
  // Groups nest at most kMaxGroupDepth deep, so destroying the tree recursively is bounded.
  Scene(double width, double height) : width_(width), height_(height) {}
  // A scene holding `root` and, outermost first, the groups begun and not yet ended. The caller
  // keeps the nesting of the open groups and of every group inside them within kMaxGroupDepth.
  Scene(double width, double height, std::vector<Node> root, std::vector<Group> open_groups)
      : width_(width), height_(height), root_(std::move(root)),
        open_groups_(std::move(open_groups)) {}
  // Copies share the immutable buffers of the nodes.
  Scene(const Scene&) = default;
  Scene(Scene&&) = default;
  Scene& operator=(Scene&&) = delete;

  double width() const { return width_; }
  double height() const { return height_; }
  // The drawn tree. Groups still open are not part of it.
  const std::vector<Node>& root() const { return root_; }
  // The groups begun and not yet ended, outermost first.
  const std::vector<Group>& open_groups() const { return open_groups_; }

  // Appends to the innermost open group, or to the root when none is open.
  void push_node(Node node);
  // Throws ValueError, leaving the scene unchanged, when kMaxGroupDepth groups are open.
  void begin_group(std::optional<ClipPath> clip, const Affine& transform, float opacity);
  // Closes the innermost open group; does nothing when none is open.
  void end_group();

  // Throws ValueError "figure size must be positive, got W x H pt" unless `width` and `height`,
  // the page size as a vector writer will write it, are both finite and positive. A page of
  // no size or of NaN size has no document form, while a raster always has at least a pixel.
  void check_page_size(double width, double height) const;

 private:
  double width_;
  double height_;
  std::vector<Node> root_;
  std::vector<Group> open_groups_;
};

// The path of add_path: the points joined by lines, closed when asked (an empty list stays empty).
Path polyline_path(std::span<const Point> points, bool close);

// The nodes of add_paths, one per path, each the node add_path makes of its own points, so that
// a collection draws exactly what its paths added one by one draw. Path k runs through
// points[offsets[k]] to points[offsets[k + 1] - 1]; offsets therefore starts at 0, never
// decreases and ends at the point count. Path k is filled with fills[k], or every path with
// fills[0] when one colour is given, and none when fills is absent. Throws ValueError when the
// offsets or the number of fills break these rules.
std::vector<PathNode> polyline_nodes(std::span<const Point> points,
                                     std::span<const uint64_t> offsets,
                                     const std::optional<std::vector<Color>>& fills,
                                     const std::optional<StrokeStyle>& stroke, bool close,
                                     bool even_odd);

}  // namespace kestrine::core
