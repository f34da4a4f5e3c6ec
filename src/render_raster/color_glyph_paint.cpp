#include "render_raster/color_glyph_paint.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "codec/png_decode.h"
#include "render_raster/blend.h"
#include "render_raster/canvas.h"
#include "render_raster/nonseparable_blend.h"
#include "render_raster/raster_path.h"
#include "text/color_line.h"
#include "util/limits.h"

namespace kestrine::raster {
namespace {

using text::PaintStep;
using Kind = text::PaintStep::Kind;

// The layers one glyph may hold at once, in bytes. A glyph is small on any page; a huge one
// is cut to its band first, so only a hostile nesting of clips and groups comes near this.
constexpr double kLayerBudget = 256.0 * 1024 * 1024;

// The pixels one glyph may paint, fill, compute or composite, as so many times its box (plus a
// floor for small glyphs): the layers of an emoji add up to a few times its box, while a
// hostile paint of thousands of gradients over the whole glyph would take minutes.
constexpr double kWorkPerPixel = 32;
constexpr double kWorkFloor = 1 << 22;

// Premultiplied pixels of the glyph's box, cleared, with a context on them.
struct Layer {
  BLImage image;
  BLContext ctx;

  Layer(int width, int height) {
    if (image.create(width, height, BL_FORMAT_PRGB32) != BL_SUCCESS) throw std::bad_alloc();
    begin_drawing(ctx, image);
    ctx.clearAll();
  }
  // Ends drawing, so that the pixels may be read or used as a source.
  void finish() { ctx.end(); }
};

uint32_t to_word(const text::Premultiplied& p) {
  auto byte = [](double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  const uint32_t a = byte(p.a);
  return a << 24 | std::min(byte(p.r), a) << 16 | std::min(byte(p.g), a) << 8 |
         std::min(byte(p.b), a);
}

// The gradient parameter at font-space point (x, y), or NaN where the gradient paints nothing.
double linear_parameter(const double* v, double x, double y) {
  const double dx = v[2] - v[0], dy = v[3] - v[1];
  const double norm = dx * dx + dy * dy;
  if (!(norm > 0)) return NAN;
  return ((x - v[0]) * dx + (y - v[1]) * dy) / norm;
}

// Two circles (c0, r0) and (c1, r1): the largest t whose circle, of radius r0 + t (r1 - r0) not
// below zero, passes through the point.
double radial_parameter(const double* v, double x, double y) {
  const double cdx = v[3] - v[0], cdy = v[4] - v[1], dr = v[5] - v[2];
  const double px = x - v[0], py = y - v[1];
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  const double b = px * cdx + py * cdy + v[2] * dr;
  const double c = px * px + py * py - v[2] * v[2];
  auto valid = [&](double t) { return std::isfinite(t) && v[2] + t * dr >= 0; };
  if (std::abs(a) < 1e-12 * std::max(1.0, cdx * cdx + cdy * cdy + dr * dr)) {
    const double t = c / (2 * b);
    return valid(t) ? t : NAN;
  }
  const double disc = b * b - a * c;
  if (disc < 0) return NAN;
  const double root = std::sqrt(disc);
  const double t1 = (b + root) / a, t2 = (b - root) / a;
  const double hi = std::max(t1, t2), lo = std::min(t1, t2);
  if (valid(hi)) return hi;
  return valid(lo) ? lo : NAN;
}

// The angle of the point about the centre, in [0, 2 pi), counter-clockwise from the x axis, as
// a share of the sweep from the start angle to the end angle.
double sweep_parameter(const double* v, double x, double y) {
  double angle = std::atan2(y - v[1], x - v[0]);
  if (angle < 0) angle += 2 * M_PI;
  const double sweep = v[3] - v[2];
  if (sweep == 0) return angle < v[2] ? 0 : 1;
  return (angle - v[2]) / sweep;
}

bool is_fill(Kind kind) {
  return kind == Kind::Solid || kind == Kind::LinearGradient || kind == Kind::RadialGradient ||
         kind == Kind::SweepGradient;
}

// The index of the step after the pop of the push at `i`, or of the one fill inside it, when
// everything between them is that fill under transforms; nothing otherwise.
std::optional<size_t> single_fill(const std::vector<PaintStep>& steps, size_t i) {
  size_t depth = 0;
  std::optional<size_t> fill;
  for (size_t j = i + 1; j < steps.size(); ++j) {
    const Kind kind = steps[j].kind;
    if (kind == Kind::PushTransform) {
      ++depth;
    } else if (kind == Kind::PopTransform) {
      if (depth-- == 0) return std::nullopt;
    } else if (kind == Kind::PopClip && depth == 0) {
      return fill;
    } else if (is_fill(kind) && !fill) {
      fill = j;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether the group pushed at `i` is put down source-over and holds no group put down any
// other way. Source-over is associative, so such a group paints the same straight onto the
// layer beneath, without a layer of its own: HarfBuzz wraps every layer of a glyph in one.
// Groups nest at most kMaxPaintDepth deep, which bounds the steps all these scans read.
bool source_over_only(const std::vector<PaintStep>& steps, size_t i) {
  size_t depth = 0;
  for (size_t j = i + 1; j < steps.size(); ++j) {
    if (steps[j].kind == Kind::PushGroup) {
      ++depth;
    } else if (steps[j].kind == Kind::PopGroup) {
      if (steps[j].mode != text::CompositeMode::SrcOver) return false;
      if (depth-- == 0) return true;
    }
  }
  return false;
}

BLCompOp comp_op(text::CompositeMode mode) {
  using M = text::CompositeMode;
  switch (mode) {
    case M::Clear: return BL_COMP_OP_CLEAR;
    case M::Src: return BL_COMP_OP_SRC_COPY;
    case M::Dest: return BL_COMP_OP_DST_COPY;
    case M::SrcOver: return BL_COMP_OP_SRC_OVER;
    case M::DestOver: return BL_COMP_OP_DST_OVER;
    case M::SrcIn: return BL_COMP_OP_SRC_IN;
    case M::DestIn: return BL_COMP_OP_DST_IN;
    case M::SrcOut: return BL_COMP_OP_SRC_OUT;
    case M::DestOut: return BL_COMP_OP_DST_OUT;
    case M::SrcAtop: return BL_COMP_OP_SRC_ATOP;
    case M::DestAtop: return BL_COMP_OP_DST_ATOP;
    case M::Xor: return BL_COMP_OP_XOR;
    case M::Plus: return BL_COMP_OP_PLUS;
    case M::Screen: return BL_COMP_OP_SCREEN;
    case M::Overlay: return BL_COMP_OP_OVERLAY;
    case M::Darken: return BL_COMP_OP_DARKEN;
    case M::Lighten: return BL_COMP_OP_LIGHTEN;
    case M::ColorDodge: return BL_COMP_OP_COLOR_DODGE;
    case M::ColorBurn: return BL_COMP_OP_COLOR_BURN;
    case M::HardLight: return BL_COMP_OP_HARD_LIGHT;
    case M::SoftLight: return BL_COMP_OP_SOFT_LIGHT;
    case M::Difference: return BL_COMP_OP_DIFFERENCE;
    case M::Exclusion: return BL_COMP_OP_EXCLUSION;
    case M::Multiply: return BL_COMP_OP_MULTIPLY;
    default: return BL_COMP_OP_SRC_OVER;
  }
}

std::optional<NonseparableMode> nonseparable(text::CompositeMode mode) {
  switch (mode) {
    case text::CompositeMode::Hue: return NonseparableMode::Hue;
    case text::CompositeMode::Saturation: return NonseparableMode::Saturation;
    case text::CompositeMode::Color: return NonseparableMode::Color;
    case text::CompositeMode::Luminosity: return NonseparableMode::Luminosity;
    default: return std::nullopt;
  }
}

uint32_t* pixels_of(BLImage& image, intptr_t& stride) {
  BLImageData data;
  image.getData(&data);
  stride = data.stride / 4;
  return static_cast<uint32_t*>(data.pixelData);
}

// Replays a glyph's steps onto a stack of layers the size of its box.
class Painter {
 public:
  Painter(const ColorGlyphPaint& paint, const core::Affine& matrix, int width, int height,
          const core::Color& text_color)
      : paint_(paint),
        width_(width),
        height_(height),
        text_color_(text_color),
        budget_(kWorkPerPixel * width * height + kWorkFloor) {
    transforms_.push_back(matrix);
    regions_.push_back({0, 0, width, height});
  }

  // The painted glyph, or nothing when its layers or its work would outgrow their budgets.
  std::unique_ptr<Layer> run() {
    if (!push_layer(std::nullopt)) return nullptr;
    const auto& steps = paint_.glyph.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!step(steps, i)) return nullptr;
    }
    levels_.front().layer->finish();
    return std::move(levels_.front().layer);
  }

 private:
  enum class ClipKind : uint8_t { Rectangle, Layer };

  struct Level {
    std::unique_ptr<Layer> layer;
    std::optional<BLPath> clip;  // in layer pixels; null for a group
  };

  BLContext& ctx() { return levels_.back().layer->ctx; }
  const core::Affine& matrix() const { return transforms_.back(); }
  // The pixels the clips in force leave.
  const Box& region() const { return regions_.back(); }
  double area() const { return static_cast<double>(width_) * height_; }

  // Counts `pixels` of work; false once the glyph has done more than its budget.
  bool spend(double pixels) {
    work_ += pixels;
    return work_ <= budget_;
  }

  static double area_of(const Box& box) {
    return box.empty() ? 0 : static_cast<double>(box.x1 - box.x0) * (box.y1 - box.y0);
  }

  bool push_layer(std::optional<BLPath> clip) {
    const double bytes = area() * 4 * static_cast<double>(levels_.size() + 1);
    if (bytes > kLayerBudget || !spend(area())) return false;
    levels_.push_back({std::make_unique<Layer>(width_, height_), std::move(clip)});
    return true;
  }

  // Narrows the region to the device bounds of a clip that is pushed.
  void push_region(const BLBox& bounds) {
    const Bounds b{bounds.x0, bounds.y0, bounds.x1, bounds.y1};
    regions_.push_back(pixel_box(b, 1).intersect(region()));
  }

  // Runs the step at `i`, moving `i` past the steps it took with it; false when the glyph
  // cannot be painted within the budget.
  bool step(const std::vector<PaintStep>& steps, size_t& i) {
    const PaintStep& s = steps[i];
    switch (s.kind) {
      case Kind::PushTransform: {
        core::Affine m;
        std::copy(s.values, s.values + 6, m.begin());
        transforms_.push_back(core::compose(matrix(), m));
        return true;
      }
      case Kind::PopTransform:
        transforms_.pop_back();
        return true;
      case Kind::PushClip:
        return push_clip(steps, i);
      case Kind::PopClip:
        regions_.pop_back();
        if (clips_.back() == ClipKind::Rectangle) {
          ctx().restore();
          clips_.pop_back();
          return true;
        }
        clips_.pop_back();
        return pop_layer(s.mode);
      case Kind::PopGroup: {
        const bool layered = groups_.back();
        groups_.pop_back();
        return layered ? pop_layer(s.mode) : true;
      }
      case Kind::PushGroup:
        groups_.push_back(!source_over_only(steps, i));
        return groups_.back() ? push_layer(std::nullopt) : true;
      case Kind::Image:
        draw_image(s);
        return spend(area_of(region()));
      default:
        return fill(s, nullptr, region());
    }
  }

  bool push_clip(const std::vector<PaintStep>& steps, size_t& i) {
    const core::Path& clip = paint_.glyph.clips[steps[i].index];
    if (const auto rect = device_rectangle(clip)) {
      // The rasterizer cuts the drawings to the rectangle exactly: a layer's coverage would be
      // multiplied by the outline's along an edge the two share (a clip box around a glyph
      // whose outline touches it), and that edge would come out too faint.
      ctx().save();
      ctx().clipToRect(*rect);
      clips_.push_back(ClipKind::Rectangle);
      push_region({rect->x, rect->y, rect->x + rect->w, rect->y + rect->h});
      return true;
    }
    BLPath outline = clip_path(clip);
    BLBox bounds;
    if (outline.getBoundingBox(&bounds) != BL_SUCCESS) bounds = BLBox(0, 0, 0, 0);
    if (const auto fill_at = single_fill(steps, i)) {
      // Apply the transforms between the clip and its fill, then skip to the clip's pop.
      push_region(bounds);
      const size_t saved = transforms_.size();
      bool within = true;
      size_t j = i + 1;
      for (; j < steps.size() && !(steps[j].kind == Kind::PopClip && transforms_.size() == saved);
           ++j) {
        within = within && (j == *fill_at ? fill(steps[j], &outline, region()) : step(steps, j));
      }
      transforms_.resize(saved);
      regions_.pop_back();
      i = j;
      return within;
    }
    clips_.push_back(ClipKind::Layer);
    push_region(bounds);
    return push_layer(std::move(outline));
  }

  // The clip as a rectangle of layer pixels, when it is one with its sides along the axes.
  std::optional<BLRect> device_rectangle(const core::Path& clip) const {
    using Element = core::PathElement::Kind;
    if (clip.size() != 5 || clip[0].kind != Element::MoveTo || clip[4].kind != Element::Close) {
      return std::nullopt;
    }
    const core::Point p[4] = {clip[0].p[0], clip[1].p[0], clip[2].p[0], clip[3].p[0]};
    for (int k = 1; k < 4; ++k) {
      if (clip[k].kind != Element::LineTo) return std::nullopt;
    }
    const bool sides = (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y &&
                        p[3].x == p[0].x) ||
                       (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x &&
                        p[3].y == p[0].y);
    const core::Affine& m = matrix();
    const bool axes = (m[1] == 0 && m[2] == 0) || (m[0] == 0 && m[3] == 0);
    if (!sides || !axes) return std::nullopt;
    Bounds b;
    for (const auto& point : p) b.add(m, point.x, point.y);
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) ||
        !std::isfinite(b.y1)) {
      return std::nullopt;
    }
    return BLRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
  }

  // Puts the top layer onto the one beneath: through its clip, or with `mode` for a group.
  bool pop_layer(text::CompositeMode mode) {
    Level child = std::move(levels_.back());
    levels_.pop_back();
    child.layer->finish();
    BLContext& parent = ctx();
    parent.resetTransform();
    if (child.clip) {
      parent.fillPath(*child.clip, BLPattern(child.layer->image));
      return spend(area());
    }
    if (const auto blend = nonseparable(mode)) {
      parent.flush(BL_CONTEXT_FLUSH_SYNC);
      intptr_t src_stride = 0, dst_stride = 0;
      const uint32_t* src = pixels_of(child.layer->image, src_stride);
      uint32_t* dst = pixels_of(levels_.back().layer->image, dst_stride);
      for (int y = 0; y < height_; ++y) {
        blend_nonseparable(*blend, src + y * src_stride, dst + y * dst_stride,
                           static_cast<size_t>(width_));
      }
      return spend(area());
    }
    parent.setCompOp(comp_op(mode));
    parent.blitImage(BLPointI(0, 0), child.layer->image);
    parent.setCompOp(BL_COMP_OP_SRC_OVER);
    return spend(area());
  }

  // The clip outline in layer pixels, its curves cut to chords away from the layer.
  BLPath clip_path(const core::Path& clip) {
    const DeviceWindow window{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
    const auto flat = flattened_path(clip, matrix(), window);
    BLPath path;
    if (!flat) return path;
    path = to_bl_path(*flat);
    const BLMatrix2D m = to_bl_matrix(matrix());
    path.transform(m);
    return path;
  }

  // Paints a fill step within `outline` when given, everywhere on the layer otherwise; only
  // the pixels of `within` can change. False once the glyph is over its budget.
  bool fill(const PaintStep& s, const BLPath* outline, const Box& within) {
    if (within.empty()) return true;
    if (!spend(area_of(within))) return false;
    BLContext& c = ctx();
    c.resetTransform();
    if (s.kind == Kind::Solid) {
      const BLRgba32 color = to_bl_color(text::resolved(s.color, text_color_));
      outline ? c.fillPath(*outline, color) : c.fillAll(color);
      return true;
    }
    BLImage gradient = gradient_image(s, within);
    if (gradient.empty()) return true;
    BLPattern pattern(gradient);
    pattern.translate(within.x0, within.y0);
    outline ? c.fillPath(*outline, pattern) : c.fillAll(pattern);
    return true;
  }

  // The gradient of step `s` over the pixels of `within`, computed at every pixel centre.
  BLImage gradient_image(const PaintStep& s, const Box& within) {
    const auto inv = core::inverse(matrix());
    if (!inv) return {};
    const text::LineColors colors(paint_.glyph.lines[s.index], text_color_);
    auto parameter = s.kind == Kind::LinearGradient   ? linear_parameter
                     : s.kind == Kind::RadialGradient ? radial_parameter
                                                      : sweep_parameter;
    const int width = within.x1 - within.x0, height = within.y1 - within.y0;
    BLImage image;
    if (image.create(width, height, BL_FORMAT_PRGB32) != BL_SUCCESS) throw std::bad_alloc();
    intptr_t stride = 0;
    uint32_t* pixels = pixels_of(image, stride);
    const core::Affine& m = *inv;
    for (int y = 0; y < height; ++y) {
      uint32_t* row = pixels + y * stride;
      for (int x = 0; x < width; ++x) {
        const double px = within.x0 + x + 0.5, py = within.y0 + y + 0.5;
        const double fx = m[0] * px + m[2] * py + m[4];
        const double fy = m[1] * px + m[3] * py + m[5];
        const double t = parameter(s.values, fx, fy);
        row[x] = std::isnan(t) ? 0 : to_word(colors.at(t));
      }
    }
    return image;
  }

  void draw_image(const PaintStep& s) {
    const BLImage& image = paint_.images[s.index];
    if (image.empty()) return;
    const text::GlyphImage& place = paint_.glyph.images[s.index];
    // The image's top row lies at the rectangle's top, which is the larger y in font units.
    const core::Affine fit{place.width / image.width(), 0, 0, -place.height / image.height(),
                           place.x, place.y};
    const BLMatrix2D m = to_bl_matrix(core::compose(matrix(), fit));
    if (!drawable_matrix(m)) return;
    BLContext& c = ctx();
    c.setTransform(m);
    c.blitImage(BLPointI(0, 0), image);
    c.resetTransform();
  }

  const ColorGlyphPaint& paint_;
  int width_;
  int height_;
  core::Color text_color_;
  std::vector<core::Affine> transforms_;
  std::vector<Level> levels_;
  std::vector<ClipKind> clips_;  // of the clips pushed and not yet popped
  std::vector<Box> regions_;     // what each clip in force leaves, the whole layer first
  std::vector<bool> groups_;     // of the groups pushed and not yet popped: has it a layer?
  double budget_;
  double work_ = 0;
};

// The image of a glyph's PNG as premultiplied pixels; an empty image when it does not decode.
BLImage decoded_image(const text::GlyphImage& image) {
  const auto decoded = codec::decode_png(image.png, static_cast<size_t>(kMaxImagePixels * 4));
  BLImage out;
  if (!decoded) return out;
  const int width = static_cast<int>(decoded->width), height = static_cast<int>(decoded->height);
  if (out.create(width, height, BL_FORMAT_PRGB32) != BL_SUCCESS) throw std::bad_alloc();
  intptr_t stride = 0;
  uint32_t* pixels = pixels_of(out, stride);
  const uint8_t* rgba = decoded->rgba.data();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, rgba += 4) {
      pixels[y * stride + x] = tinted(255, {rgba[0], rgba[1], rgba[2], rgba[3]});
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const ColorGlyphPaint> ColorGlyphCache::find(const core::FontData& font,
                                                              const text::OpenedFace& face,
                                                              uint16_t glyph) {
  const Key key{font.bytes.get(), font.index, glyph};
  const std::lock_guard lock(mutex_);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return found->second;
  std::shared_ptr<ColorGlyphPaint> paint;
  if (auto read = text::read_color_glyph(face.font(), glyph)) {
    paint = std::make_shared<ColorGlyphPaint>();
    paint->glyph = std::move(*read);
    for (const auto& image : paint->glyph.images) paint->images.push_back(decoded_image(image));
  }
  glyphs_.emplace(key, paint);
  return paint;
}

void paint_color_glyph(const PixelTarget& target, const CoverageMask* coverage, const Box& area,
                       const ColorGlyphPaint& paint, const core::Affine& transform,
                       const core::Color& text_color) {
  if (text_color.a == 0) return;
  const text::PaintBounds& b = paint.glyph.bounds;
  Bounds device;
  for (double x : {b.x0, b.x1}) {
    for (double y : {b.y0, b.y1}) device.add(transform, x, y);
  }
  const Box box = pixel_box(device, 1).intersect(area);
  if (box.empty()) return;
  core::Affine shifted = transform;
  shifted[4] -= box.x0;
  shifted[5] -= box.y0;
  Painter painter(paint, shifted, box.x1 - box.x0, box.y1 - box.y0, text_color);
  const std::unique_ptr<Layer> glyph = painter.run();
  if (!glyph) return;
  intptr_t stride = 0;
  const uint32_t* pixels = pixels_of(glyph->image, stride);
  for (int y = box.y0; y < box.y1; ++y) {
    const uint32_t* src = pixels + (y - box.y0) * stride;
    uint32_t* dst = target.pixels + static_cast<size_t>(y) * target.stride;
    const uint8_t* cover = coverage ? coverage->data + static_cast<size_t>(y) * coverage->stride
                                    : nullptr;
    for (int x = box.x0; x < box.x1; ++x) {
      uint32_t s = src[x - box.x0];
      if (s == 0) continue;
      uint32_t k = text_color.a;
      if (cover) k = div255(k * cover[x]);
      if (k != 255) s = scaled(s, k);
      dst[x] = over(s, dst[x]);
    }
  }
}

}  // namespace kestrine::raster
