// The scene form.
//
// Layout. Every number is little-endian; f32 and f64 are IEEE bit patterns (NaN payloads and
// signed zeros survive); a count or length is an unsigned LEB128 varint; an optional value is a
// byte 0 or 1 followed, when 1, by the value.
//
//   "KSCN", u32 revision (kSceneFormVersion), f64 width, f64 height
//   fonts:  count, then per file: length, bytes        (each distinct file once, by content)
//   root:   count, then per node: u8 kind (the index of Node::value), then its fields
//   open:   count, then per group: the fields of a Group node, outermost group first
//
// Node fields, in declaration order: a path is a count of elements, each a u8 kind and the f64
// pairs that kind uses; a stroke is colour (4 bytes), f64 width, optional dash (count, f32s),
// u8 cap, u8 join; a glyph run is its glyphs (count, then f32 x, y, advance, u32 cluster, u16
// id), its text (length, bytes), a font number into the table, u32 face index, f32 size, f32
// pen start and whether it reads right to left;
// buffers (pixels, field values, lookup tables) are stored with their own length, whatever it
// is, because the renderers decide what a buffer of the wrong size draws. A scene's font files
// are shared by many runs and are by far its largest part, so the table holds each once.
//
// Why it is versioned. The form is a snapshot of in-memory structures for moving a scene between
// processes of one build, not an archive: it changes whenever the tree does, and a reader of
// another revision would misread it. So it begins with its revision, and a reader refuses every
// revision but its own with a message that says so.
//
// How the reader bounds its work. The bytes come from outside, so nothing in them is trusted:
// every read is checked against the bytes left; a count is checked against the bytes its items
// need at least before anything is reserved (items of a fixed size are reserved exactly, items of
// varying size are appended as they are read); tags and font numbers are checked against their
// ranges; groups nest at most kMaxGroupDepth deep, the open ones included, as begin_group allows;
// each face a run names is opened once, since renderers take the faces of a scene as sound.
// Every byte is read once, so time and memory grow linearly with the form's size, and any
// failure is a ValueError naming the byte where reading stopped.
#include "core/scene_form.h"

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/font_files.h"
#include "util/checked_size.h"
#include "util/errors.h"

namespace kestrine::core {
namespace {

constexpr std::string_view kMagic = "KSCN";
// Encoded sizes of the items whose size is fixed, for the count checks.
constexpr size_t kPointBytes = 16;
constexpr size_t kColorBytes = 4;
constexpr size_t kGlyphBytes = 18;
// The smallest encodings of the items whose size varies: a path element is at least its kind; a
// node at least its kind, an empty path and two absent options and a fill rule; a glyph run at
// least two empty counts, a font number, face index, size, pen start and direction; a font
// file at least its length.
constexpr size_t kMinElementBytes = 1;
constexpr size_t kMinNodeBytes = 5;
constexpr size_t kMinRunBytes = 16;
constexpr size_t kMinFontBytes = 1;
// A varint of a 64-bit value takes at most ten bytes.
constexpr int kMaxVarintBytes = 10;

enum class NodeKind : uint8_t { Path, Text, Image, Markers, Group };
constexpr uint8_t kLastNodeKind = static_cast<uint8_t>(NodeKind::Group);

// ---- writing ----

class Writer {
 public:
  void u8(uint8_t value) { out_.push_back(value); }
  void u16(uint16_t value) { little_endian(value, 2); }
  void u32(uint32_t value) { little_endian(value, 4); }
  void f32(float value) { little_endian(std::bit_cast<uint32_t>(value), 4); }
  void f64(double value) { little_endian(std::bit_cast<uint64_t>(value), 8); }
  void flag(bool value) { u8(value ? 1 : 0); }
  void count(size_t value) {
    while (value >= 0x80) {
      u8(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    u8(static_cast<uint8_t>(value));
  }
  void bytes(const uint8_t* data, size_t size) {
    count(size);
    out_.insert(out_.end(), data, data + size);
  }
  void buffer(const SharedBytes& bytes) {
    if (bytes) {
      this->bytes(bytes->data(), bytes->size());
    } else {
      count(0);
    }
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  void little_endian(uint64_t value, int size) {
    for (int k = 0; k < size; ++k) out_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }

  std::vector<uint8_t> out_;
};

// Writes the tree into `body` while numbering font files into `fonts`, whose table goes first.
class TreeWriter {
 public:
  void nodes(const std::vector<Node>& nodes) {
    body_.count(nodes.size());
    for (const Node& node : nodes) this->node(node);
  }
  void group(const Group& group) {
    GroupLevel level(depth_);
    body_.flag(group.clip.has_value());
    if (group.clip) {
      path(group.clip->path);
      body_.flag(group.clip->even_odd);
    }
    for (double v : group.transform) body_.f64(v);
    body_.f32(group.opacity);
    nodes(group.children);
  }
  Writer& body() { return body_; }
  const std::vector<SharedBytes>& font_files() const { return files_; }

 private:
  void node(const Node& node) {
    body_.u8(static_cast<uint8_t>(node.value.index()));
    std::visit(NodeVisitor{
                   [&](const PathNode& n) {
                     path(n.path);
                     outline(n.stroke, n.fill, n.even_odd);
                   },
                   [&](const TextNode& n) { text(n); },
                   [&](const ImageNode& n) { image(n); },
                   [&](const MarkersNode& n) { markers(n); },
                   [&](const Group& n) { group(n); },
               },
               node.value);
  }

  void point(const Point& p) {
    body_.f64(p.x);
    body_.f64(p.y);
  }
  void color(const Color& c) {
    body_.u8(c.r);
    body_.u8(c.g);
    body_.u8(c.b);
    body_.u8(c.a);
  }
  void path(const Path& path) {
    body_.count(path.size());
    for (const PathElement& e : path) {
      body_.u8(static_cast<uint8_t>(e.kind));
      for (int k = 0; k < e.point_count(); ++k) point(e.p[k]);
    }
  }
  void outline(const std::optional<StrokeStyle>& stroke, const std::optional<Color>& fill,
               bool even_odd) {
    body_.flag(stroke.has_value());
    if (stroke) this->stroke(*stroke);
    body_.flag(fill.has_value());
    if (fill) color(*fill);
    body_.flag(even_odd);
  }
  void stroke(const StrokeStyle& s) {
    color(s.color);
    body_.f64(s.width);
    body_.flag(s.dash.has_value());
    if (s.dash) floats(*s.dash);
    body_.u8(static_cast<uint8_t>(s.cap));
    body_.u8(static_cast<uint8_t>(s.join));
  }
  void floats(std::span<const float> values) {
    body_.count(values.size());
    for (float v : values) body_.f32(v);
  }
  void text(const TextNode& n) {
    body_.count(n.runs.size());
    for (const GlyphRun& run : n.runs) this->run(run);
    body_.f64(n.x);
    body_.f64(n.y);
    color(n.color);
  }
  void run(const GlyphRun& run) {
    body_.count(run.glyphs.size());
    for (const PositionedGlyph& g : run.glyphs) {
      body_.f32(g.x);
      body_.f32(g.y);
      body_.f32(g.advance);
      body_.u32(g.cluster);
      body_.u16(g.glyph_id);
    }
    body_.bytes(reinterpret_cast<const uint8_t*>(run.text.data()), run.text.size());
    body_.count(font_number(run.font.bytes));
    body_.u32(run.font.index);
    body_.f32(run.size);
    body_.f32(run.pen_x);
    body_.flag(run.right_to_left);
  }
  size_t font_number(const SharedBytes& bytes) {
    if (!bytes) throw Panic("a glyph run holds no font file");
    const auto [number, is_new] = fonts_.insert(bytes);
    if (is_new) files_.push_back(bytes);
    return number;
  }
  void image(const ImageNode& n) {
    const ImageData& image = n.image;
    body_.u32(image.width);
    body_.u32(image.height);
    body_.buffer(image.rgba);
    body_.flag(image.field.has_value());
    if (image.field) {
      if (image.field->values) {
        floats(image.field->values->view());
      } else {
        body_.count(0);
      }
      body_.buffer(image.field->lut);
    }
    for (double v : {n.x0, n.y0, n.x1, n.y1}) body_.f64(v);
  }
  void markers(const MarkersNode& n) {
    path(n.marker);
    body_.count(n.positions.size());
    for (const Point& p : n.positions) point(p);
    body_.flag(n.colors.has_value());
    if (n.colors) {
      body_.count(n.colors->size());
      for (const Color& c : *n.colors) color(c);
    }
    outline(n.stroke, n.fill, n.even_odd);
  }

  Writer body_;
  FontFiles fonts_;
  std::vector<SharedBytes> files_;  // by number
  size_t depth_ = 0;
};

// ---- reading ----

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> form) : form_(form) {}

  size_t offset() const { return offset_; }
  size_t left() const { return form_.size() - offset_; }

  [[noreturn]] void fail(const std::string& why) const {
    throw ValueError("scene state is corrupt at byte " + std::to_string(offset_) + ": " + why);
  }

  std::span<const uint8_t> take(size_t size, std::string_view what) {
    if (size > left()) {
      throw ValueError("scene state is truncated: " + std::string(what) + " at byte " +
                       std::to_string(offset_) + " needs " + std::to_string(size) +
                       " bytes, but " + std::to_string(left()) + " are left");
    }
    const auto piece = form_.subspan(offset_, size);
    offset_ += size;
    return piece;
  }
  uint8_t u8(std::string_view what) { return take(1, what)[0]; }
  uint16_t u16(std::string_view what) { return static_cast<uint16_t>(little_endian(2, what)); }
  uint32_t u32(std::string_view what) { return static_cast<uint32_t>(little_endian(4, what)); }
  float f32(std::string_view what) { return std::bit_cast<float>(u32(what)); }
  double f64(std::string_view what) { return std::bit_cast<double>(little_endian(8, what)); }
  bool flag(std::string_view what) {
    const uint8_t value = u8(what);
    if (value > 1) fail(std::string(what) + " is " + std::to_string(value) + ", not 0 or 1");
    return value == 1;
  }
  // A byte that must be at most `last`.
  uint8_t tag(uint8_t last, std::string_view what) {
    const uint8_t value = u8(what);
    if (value > last) fail("unknown " + std::string(what) + " " + std::to_string(value));
    return value;
  }
  size_t varint(std::string_view what) {
    uint64_t value = 0;
    for (int k = 0; k < kMaxVarintBytes; ++k) {
      const uint8_t byte = u8(what);
      const uint64_t bits = byte & 0x7f;
      // The tenth byte holds the top bit of a 64-bit value only.
      if (k == kMaxVarintBytes - 1 && bits > 1) fail(std::string(what) + " overflows 64 bits");
      value |= bits << (7 * k);
      if ((byte & 0x80) == 0) return static_cast<size_t>(value);
    }
    fail(std::string(what) + " is longer than " + std::to_string(kMaxVarintBytes) + " bytes");
  }
  // A count of items that each take at least `item_bytes` of what is left.
  size_t count(size_t item_bytes, std::string_view what) {
    const size_t n = varint(what);
    const auto needed = checked_mul(n, item_bytes);
    if (!needed || *needed > left()) {
      fail(std::to_string(n) + " " + std::string(what) + " need at least " +
           (needed ? std::to_string(*needed) : std::string("2^64")) + " bytes, but " +
           std::to_string(left()) + " are left");
    }
    return n;
  }
  SharedBytes buffer(std::string_view what) {
    const auto piece = take(varint(what), what);
    return std::make_shared<const std::vector<uint8_t>>(piece.begin(), piece.end());
  }

 private:
  uint64_t little_endian(size_t size, std::string_view what) {
    const auto piece = take(size, what);
    uint64_t value = 0;
    for (size_t k = 0; k < size; ++k) value |= static_cast<uint64_t>(piece[k]) << (8 * k);
    return value;
  }

  std::span<const uint8_t> form_;
  size_t offset_ = 0;
};

class TreeReader {
 public:
  TreeReader(Reader& in, const FontOpens& font_opens) : in_(in), font_opens_(font_opens) {}

  void font_table() {
    const size_t n = in_.count(kMinFontBytes, "font files");
    for (size_t k = 0; k < n; ++k) fonts_.push_back(in_.buffer("font file"));
  }
  std::vector<Node> nodes() {
    const size_t n = in_.count(kMinNodeBytes, "nodes");
    std::vector<Node> nodes;
    for (size_t k = 0; k < n; ++k) nodes.push_back(node());
    return nodes;
  }
  // One more level of groups: the group about to be read, open or closed.
  void enter_group() {
    if (depth_ >= kMaxGroupDepth) {
      in_.fail("groups nest deeper than " + std::to_string(kMaxGroupDepth) + " levels");
    }
    ++depth_;
  }
  Group group() {
    Group group;
    if (in_.flag("clip flag")) {
      ClipPath clip;
      clip.path = path();
      clip.even_odd = in_.flag("clip fill rule");
      group.clip = std::move(clip);
    }
    for (double& v : group.transform) v = in_.f64("group transform");
    group.opacity = in_.f32("group opacity");
    group.children = nodes();
    return group;
  }

 private:
  Node node() {
    switch (static_cast<NodeKind>(in_.tag(kLastNodeKind, "node kind"))) {
      case NodeKind::Path: {
        PathNode n;
        n.path = path();
        outline(n.stroke, n.fill, n.even_odd);
        return Node{std::move(n)};
      }
      case NodeKind::Text:
        return Node{text()};
      case NodeKind::Image:
        return Node{image()};
      case NodeKind::Markers:
        return Node{markers()};
      case NodeKind::Group: {
        enter_group();
        Node n{group()};
        --depth_;
        return n;
      }
    }
    throw Panic("a node kind passed its range check");
  }

  Point point() {
    const double x = in_.f64("point");
    return {x, in_.f64("point")};
  }
  Color color() {
    const auto c = in_.take(kColorBytes, "colour");
    return {c[0], c[1], c[2], c[3]};
  }
  Path path() {
    constexpr auto kLastKind = static_cast<uint8_t>(PathElement::Kind::Close);
    const size_t n = in_.count(kMinElementBytes, "path elements");
    Path path;
    for (size_t k = 0; k < n; ++k) {
      PathElement e;
      e.kind = static_cast<PathElement::Kind>(in_.tag(kLastKind, "path element kind"));
      for (int i = 0; i < e.point_count(); ++i) e.p[i] = point();
      path.push_back(e);
    }
    return path;
  }
  void outline(std::optional<StrokeStyle>& stroke, std::optional<Color>& fill, bool& even_odd) {
    if (in_.flag("stroke flag")) stroke = this->stroke();
    if (in_.flag("fill flag")) fill = color();
    even_odd = in_.flag("fill rule");
  }
  StrokeStyle stroke() {
    StrokeStyle s;
    s.color = color();
    s.width = in_.f64("stroke width");
    if (in_.flag("dash flag")) s.dash = floats("dash lengths");
    s.cap = static_cast<LineCap>(in_.tag(static_cast<uint8_t>(LineCap::Square), "line cap"));
    s.join = static_cast<LineJoin>(in_.tag(static_cast<uint8_t>(LineJoin::Bevel), "line join"));
    return s;
  }
  std::vector<float> floats(std::string_view what) {
    std::vector<float> values(in_.count(sizeof(float), what));
    read_floats(values, what);
    return values;
  }
  // Read straight into their own buffer: a field may hold tens of megabytes.
  std::shared_ptr<const FieldValues> field_values(std::string_view what) {
    auto values = std::make_shared<FieldValues>(in_.count(sizeof(float), what));
    read_floats({values->data(), values->size()}, what);
    return values;
  }
  void read_floats(std::span<float> values, std::string_view what) {
    for (float& v : values) v = in_.f32(what);
  }
  TextNode text() {
    TextNode n;
    const size_t runs = in_.count(kMinRunBytes, "glyph runs");
    for (size_t k = 0; k < runs; ++k) n.runs.push_back(run());
    n.x = in_.f64("text origin");
    n.y = in_.f64("text origin");
    n.color = color();
    return n;
  }
  GlyphRun run() {
    GlyphRun run;
    run.glyphs.resize(in_.count(kGlyphBytes, "glyphs"));
    for (PositionedGlyph& g : run.glyphs) {
      g.x = in_.f32("glyph");
      g.y = in_.f32("glyph");
      g.advance = in_.f32("glyph");
      g.cluster = in_.u32("glyph cluster");
      g.glyph_id = in_.u16("glyph id");
    }
    const auto text = in_.take(in_.varint("text length"), "text");
    run.text.assign(text.begin(), text.end());
    // Clusters are byte offsets into the text, which the PDF writer slices by.
    for (const PositionedGlyph& g : run.glyphs) {
      if (g.cluster > run.text.size()) {
        in_.fail("a glyph cluster " + std::to_string(g.cluster) + " lies beyond the run's " +
                 std::to_string(run.text.size()) + " bytes of text");
      }
    }
    const size_t font = in_.varint("font number");
    if (font >= fonts_.size()) {
      in_.fail("font number " + std::to_string(font) + " of a table of " +
               std::to_string(fonts_.size()));
    }
    run.font = FontData{fonts_[font], in_.u32("face index")};
    check_face(font, run.font);
    run.size = in_.f32("font size");
    run.pen_x = in_.f32("run pen");
    run.right_to_left = in_.flag("run direction");
    return run;
  }
  void check_face(size_t number, const FontData& font) {
    if (!opened_.insert({number, font.index}).second) return;
    if (!font_opens_(font)) {
      in_.fail("font file " + std::to_string(number) + " holds no face " +
               std::to_string(font.index) + " that opens as an OpenType font");
    }
  }
  ImageNode image() {
    ImageNode n;
    ImageData& image = n.image;
    image.width = in_.u32("image width");
    image.height = in_.u32("image height");
    image.rgba = in_.buffer("image pixels");
    if (in_.flag("field flag")) {
      // Braced initialisers are read left to right, as the form is laid out.
      image.field = ImageField{field_values("field values"), in_.buffer("lookup table")};
      // A colormapped image is stored without pixels of its own; its field gives them.
      if (image.rgba->empty()) image.rgba = nullptr;
    }
    n.x0 = in_.f64("image rectangle");
    n.y0 = in_.f64("image rectangle");
    n.x1 = in_.f64("image rectangle");
    n.y1 = in_.f64("image rectangle");
    // Renderers take an image's rectangle as normalised, as every image node is made.
    if (n.x0 > n.x1 || n.y0 > n.y1) in_.fail("an image rectangle whose corners are reversed");
    return n;
  }
  MarkersNode markers() {
    MarkersNode n;
    n.marker = path();
    n.positions.resize(in_.count(kPointBytes, "marker positions"));
    for (Point& p : n.positions) p = point();
    if (in_.flag("marker colours flag")) {
      std::vector<Color> colors(in_.count(kColorBytes, "marker colours"));
      for (Color& c : colors) c = color();
      // A series is made with one colour per position; renderers rely on it.
      if (colors.size() != n.positions.size()) {
        in_.fail("a marker series with " + std::to_string(colors.size()) + " colours for " +
                 std::to_string(n.positions.size()) + " positions");
      }
      n.colors = std::move(colors);
    }
    outline(n.stroke, n.fill, n.even_odd);
    return n;
  }

  Reader& in_;
  const FontOpens& font_opens_;
  std::vector<SharedBytes> fonts_;               // by number
  std::set<std::pair<size_t, uint32_t>> opened_;  // (font number, face index) checked
  size_t depth_ = 0;
};

void read_header(Reader& in) {
  const auto magic = in.take(kMagic.size(), "the magic bytes");
  if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0) {
    throw ValueError("not a scene state: it does not begin with \"KSCN\"");
  }
  const uint32_t version = in.u32("the revision");
  if (version != kSceneFormVersion) {
    throw ValueError("this scene state was written by a different version of the module (form "
                     "revision " + std::to_string(version) + "; this one reads revision " +
                     std::to_string(kSceneFormVersion) +
                     "): pickled scenes move between processes of one version and are not an "
                     "archive format");
  }
}

}  // namespace

std::vector<uint8_t> write_scene_form(const Scene& scene) {
  TreeWriter tree;
  tree.nodes(scene.root());
  tree.body().count(scene.open_groups().size());
  for (const Group& group : scene.open_groups()) tree.group(group);

  Writer head;
  for (char c : kMagic) head.u8(static_cast<uint8_t>(c));
  head.u32(kSceneFormVersion);
  head.f64(scene.width());
  head.f64(scene.height());
  head.count(tree.font_files().size());
  for (const SharedBytes& file : tree.font_files()) head.buffer(file);
  std::vector<uint8_t>& form = head.out();
  const std::vector<uint8_t>& body = tree.body().out();
  form.insert(form.end(), body.begin(), body.end());
  return std::move(form);
}

Scene read_scene_form(std::span<const uint8_t> form, const FontOpens& font_opens) {
  Reader in(form);
  read_header(in);
  const double width = in.f64("page width");
  const double height = in.f64("page height");
  TreeReader tree(in, font_opens);
  tree.font_table();
  std::vector<Node> root = tree.nodes();
  const size_t open = in.count(kMinNodeBytes, "open groups");
  std::vector<Group> open_groups;
  for (size_t k = 0; k < open; ++k) {
    // Each open group lies inside the one before it, as begin_group nested them.
    tree.enter_group();
    open_groups.push_back(tree.group());
  }
  if (in.left() != 0) {
    in.fail(std::to_string(in.left()) + " bytes follow the end of the scene");
  }
  return Scene(width, height, std::move(root), std::move(open_groups));
}

}  // namespace kestrine::core
