#include "render_pdf/color_glyph.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codec/png_decode.h"
#include "render_pdf/content_stream.h"
#include "render_pdf/renderer.h"
#include "render_pdf/shading.h"
#include "text/color_glyph.h"
#include "util/errors.h"
#include "util/float_cast.h"
#include "util/limits.h"

namespace kestrine::pdf {
namespace {

using Kind = text::PaintStep::Kind;
using Mode = text::CompositeMode;

// The PDF name of a blend mode, or nothing for a Porter-Duff operator.
std::optional<std::string> blend_mode(Mode mode) {
  switch (mode) {
    case Mode::Multiply: return "Multiply";
    case Mode::Screen: return "Screen";
    case Mode::Overlay: return "Overlay";
    case Mode::Darken: return "Darken";
    case Mode::Lighten: return "Lighten";
    case Mode::ColorDodge: return "ColorDodge";
    case Mode::ColorBurn: return "ColorBurn";
    case Mode::HardLight: return "HardLight";
    case Mode::SoftLight: return "SoftLight";
    case Mode::Difference: return "Difference";
    case Mode::Exclusion: return "Exclusion";
    case Mode::Hue: return "Hue";
    case Mode::Saturation: return "Saturation";
    case Mode::Color: return "Color";
    case Mode::Luminosity: return "Luminosity";
    default: return std::nullopt;
  }
}

// Whether the Porter-Duff operator `mode` is drawn from its layers as separate forms: the ones
// that keep each layer whole or masked by the other's alpha. Dest keeps the layer beneath as
// it is and needs no form for that.
bool takes_layers_apart(Mode mode) {
  switch (mode) {
    case Mode::Clear:
    case Mode::Src:
    case Mode::DestOver:
    case Mode::SrcIn:
    case Mode::DestIn:
    case Mode::SrcOut:
    case Mode::DestOut:
      return true;
    default:
      return false;
  }
}

bool is_push(Kind kind) {
  return kind == Kind::PushTransform || kind == Kind::PushClip || kind == Kind::PushGroup;
}

bool is_pop(Kind kind) {
  return kind == Kind::PopTransform || kind == Kind::PopClip || kind == Kind::PopGroup;
}

// Item `index` of a glyph's table; the reader only writes indexes into its own tables.
template <class T>
const T& item(const std::vector<T>& items, uint32_t index) {
  if (index >= items.size()) throw Panic("a colour glyph's step names an item it does not hold");
  return items[index];
}

// Fills rectangle `r` of `s`'s space in `color`; an empty one is nothing.
void fill_rect(ContentStream& s, const Rect& r, Rgb color) {
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return;
  const std::optional<Path> box =
      to_pdf_path(core::rect_path(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0));
  if (!box) return;
  s.set_fill_color(color);
  s.append_path(*box);
  s.paint_path(true, false, FillRule::NonZero);
}

// The matrix of a transform step.
Matrix matrix_of(const text::PaintStep& step) {
  const double* v = step.values;
  return {to_float(v[0]), to_float(v[1]), to_float(v[2]),
          to_float(v[3]), to_float(v[4]), to_float(v[5])};
}

Matrix matrix_of(const Transform& t) {
  return {to_float(t.a), to_float(t.b), to_float(t.c), to_float(t.d), to_float(t.e), to_float(t.f)};
}

bool is_identity(const Transform& t) {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
}

// For each step, whether it is a clip that holds a group put onto its layer other than by
// SrcOver. Such a clip is a layer of its own, as the raster draws it: the group's backdrop is
// what was painted within the clip, not what lies beneath it. Transforms pass the question on
// to the push around them; groups and such clips answer it for what they hold.
std::vector<bool> clips_holding_composites(const std::vector<text::PaintStep>& steps) {
  std::vector<bool> holds(steps.size(), false);
  std::vector<size_t> open;  // the pushes in force
  for (size_t i = 0; i < steps.size(); ++i) {
    const text::PaintStep& step = steps[i];
    if (is_push(step.kind)) open.push_back(i);
    if (!is_pop(step.kind) || open.empty()) continue;
    const size_t push = open.back();
    open.pop_back();
    if (open.empty()) continue;
    const Kind kind = steps[push].kind;
    if ((kind == Kind::PushGroup && step.mode != Mode::SrcOver) ||
        (kind == Kind::PushTransform && holds[push])) {
      holds[open.back()] = true;
    }
  }
  for (size_t i = 0; i < steps.size(); ++i) holds[i] = holds[i] && steps[i].kind == Kind::PushClip;
  return holds;
}

// Replays one glyph's paint steps into a form. Every group, and every clip that holds a
// composite, is a level with a stream of its own, written as an isolated group. Every level's
// stream is in the glyph's space, first moving into the space its level was opened in, so that
// the forms of a layer and of the layer beneath it can mask each other where they stand.
class Painter {
 public:
  Painter(Document& document, const text::ColorGlyph& glyph, Rgb foreground)
      : document_(document),
        glyph_(glyph),
        foreground_(foreground),
        bounds_{glyph.bounds.x0, glyph.bounds.y0, glyph.bounds.x1, glyph.bounds.y1} {
    levels_.push_back(Level{ContentStream(Transform{}, false)});
  }

  uint32_t paint() {
    const std::vector<text::PaintStep>& steps = glyph_.steps;
    const std::vector<bool> layers = clips_holding_composites(steps);
    for (size_t i = 0; i < steps.size(); ++i) {
      const text::PaintStep& step = steps[i];
      if (skipped_ > 0) {
        if (is_push(step.kind)) ++skipped_;
        if (is_pop(step.kind)) --skipped_;
        continue;
      }
      switch (step.kind) {
        case Kind::PushTransform: push_transform(step); break;
        case Kind::PushClip: push_clip(step, layers[i]); break;
        case Kind::PopTransform:
        case Kind::PopClip: pop_state(step.kind); break;
        case Kind::Solid: solid(step); break;
        case Kind::LinearGradient:
        case Kind::RadialGradient:
        case Kind::SweepGradient: gradient(step); break;
        case Kind::Image: image(step); break;
        case Kind::PushGroup: push_level(nullptr); break;
        case Kind::PopGroup: pop_group(step.mode); break;
      }
    }
    if (levels_.size() != 1 || !levels_.back().open.empty() || skipped_ != 0) {
      throw Panic("a colour glyph's pushes and pops do not pair");
    }
    return form_of(levels_.back());
  }

 private:
  struct Level {
    ContentStream stream;  // in the glyph's space
    std::optional<Matrix> start;  // the space the level was opened in, where not the glyph's
    std::vector<const text::PaintStep*> open;  // the transforms and clips in force, oldest first
    const text::PaintStep* clip = nullptr;  // for a clip's layer, the clip it is put on through
  };

  ContentStream& stream() { return levels_.back().stream; }

  // The box of the current space that the clips in force leave to paint: a shading's domain
  // spans what it shows there, and a reader samples its colours over that domain.
  Rect region() {
    return transformed_bounds(stream().ctm().inverse(),
                              clip_boxes_.empty() ? bounds_ : clip_boxes_.back());
  }

  // Narrows the region to the box of clip `path` until the clip is popped.
  void push_clip_box(const Path& path) {
    const Rect box = transformed_bounds(stream().ctm(), path.bounds());
    const Rect& in = clip_boxes_.empty() ? bounds_ : clip_boxes_.back();
    clip_boxes_.push_back({std::max(in.x0, box.x0), std::max(in.y0, box.y0),
                           std::min(in.x1, box.x1), std::min(in.y1, box.y1)});
  }

  // The text's colour where the paint says so, with the paint's alpha.
  std::pair<Rgb, float> resolve(const text::PaintColor& paint) const {
    const core::Color& c = paint.color;
    return {paint.foreground ? foreground_ : Rgb{c.r, c.g, c.b}, c.a / 255.0f};
  }

  std::optional<Path> clip_path(const text::PaintStep& step) const {
    return to_pdf_path(item(glyph_.clips, step.index));
  }

  // Opens the transform or clip of `step` on the current stream.
  void open_state(const text::PaintStep& step) {
    ContentStream& s = stream();
    s.save();
    if (step.kind == Kind::PushTransform) {
      s.concat(matrix_of(step));
      return;
    }
    s.append_path(*clip_path(step));
    s.clip(FillRule::NonZero);
  }

  void push_transform(const text::PaintStep& step) {
    // A transform that collapses the plane shows nothing of what it holds, and readers refuse
    // or misdraw a singular matrix.
    const Matrix m = matrix_of(step);
    if (!Transform::of(m).invertible() || !stream().ctm().then_after(m).invertible()) {
      skipped_ = 1;
      return;
    }
    open_state(step);
    levels_.back().open.push_back(&step);
  }

  void push_clip(const text::PaintStep& step, bool layer) {
    // An outline without two points encloses nothing, so nothing inside it shows.
    const std::optional<Path> path = clip_path(step);
    if (!path) {
      skipped_ = 1;
      return;
    }
    push_clip_box(*path);
    if (layer) {
      push_level(&step);
      return;
    }
    open_state(step);
    levels_.back().open.push_back(&step);
  }

  void pop_state(Kind kind) {
    Level& level = levels_.back();
    if (kind == Kind::PopClip) {
      if (clip_boxes_.empty()) throw Panic("a colour glyph pops a clip it did not push");
      clip_boxes_.pop_back();
    }
    if (!level.open.empty()) {
      stream().restore();
      level.open.pop_back();
      return;
    }
    if (level.clip == nullptr || kind != Kind::PopClip) {
      throw Panic("a colour glyph pops a state it did not push");
    }
    const text::PaintStep& clip = *level.clip;
    draw(pop_level(), {}, &clip);
  }

  // Opens a level in the current space: for a group, or for the clip `clip` as a layer.
  void push_level(const text::PaintStep* clip) {
    const Transform ctm = stream().ctm();
    Level level{ContentStream(Transform{}, false)};
    level.clip = clip;
    levels_.push_back(std::move(level));
    if (!is_identity(ctm)) {
      levels_.back().start = matrix_of(ctm);
      reopen();
    }
  }

  // Moves the current level's empty stream into the space the level was opened in, and opens
  // its states again.
  void reopen() {
    const Level& level = levels_.back();
    if (level.start) {
      stream().save();
      stream().concat(*level.start);
    }
    for (const text::PaintStep* step : level.open) open_state(*step);
  }

  // The form of `level` as it stands, its states closed.
  uint32_t form_of(Level level) {
    const size_t saves = level.open.size() + (level.start ? 1 : 0);
    for (size_t k = 0; k < saves; ++k) level.stream.restore();
    return document_.add_form(level.stream, bounds_, FormGroup::Isolated);
  }

  uint32_t pop_level() {
    Level level = std::move(levels_.back());
    levels_.pop_back();
    return form_of(std::move(level));
  }

  void solid(const text::PaintStep& step) {
    const auto [rgb, alpha] = resolve(step.color);
    if (alpha == 0) return;
    set_fill_opacity(document_, stream(), alpha);
    fill_rect(stream(), region(), rgb);
  }

  void gradient(const text::PaintStep& step) {
    const text::ColorLine& line = item(glyph_.lines, step.index);
    Gradient g;
    g.kind = step.kind == Kind::LinearGradient   ? Gradient::Kind::Linear
             : step.kind == Kind::RadialGradient ? Gradient::Kind::Radial
                                                 : Gradient::Kind::Sweep;
    std::copy(std::begin(step.values), std::end(step.values), g.values);
    g.extend = line.extend;
    bool visible = false;
    bool uniform = true;
    for (const text::ColorStop& stop : line.stops) {
      const auto [rgb, alpha] = resolve(stop.color);
      g.stops.push_back({stop.offset, rgb, alpha});
      visible = visible || alpha > 0;
      uniform = uniform && alpha == g.stops.front().alpha;
    }
    if (!visible) return;
    const Rect r = region();
    const std::optional<Shading> colors = gradient_shading(g, r, ShadingOutput::Color);
    if (!colors) return;
    const uint32_t shading = document_.add_shading(*colors);
    ContentStream& s = stream();
    s.save();
    if (uniform) {
      set_fill_opacity(document_, s, static_cast<float>(g.stops.front().alpha));
    } else {
      set_fill_opacity(document_, s, 1);
      const SoftMask mask{.form = alpha_form(g, r), .luminosity = true};
      s.apply_state(document_.graphics_state({.mask = mask}));
    }
    s.paint_shading(shading);
    s.restore();
  }

  // A gray group of the gradient's alpha over `r`, for a luminosity mask of its colours.
  uint32_t alpha_form(const Gradient& g, const Rect& r) {
    ContentStream mask(stream().ctm(), false);
    mask.paint_shading(document_.add_shading(gradient_shading(g, r, ShadingOutput::Alpha).value()));
    return document_.add_form(mask, r, FormGroup::IsolatedGray);
  }

  void image(const text::PaintStep& step) {
    const text::GlyphImage& image = item(glyph_.images, step.index);
    const auto decoded =
        codec::decode_png(image.png, static_cast<size_t>(kMaxImagePixels * 4));
    if (!decoded) return;
    // Image space is the unit square with its first row at the top (y = 1), and the image's top
    // edge is the larger y of font space.
    const Matrix m{to_float(image.width), 0, 0, to_float(image.height), to_float(image.x),
                   to_float(image.y - image.height)};
    if (!Transform::of(m).invertible()) return;
    const uint32_t index =
        document_.add_image(decoded->rgba.data(), decoded->width, decoded->height);
    ContentStream& s = stream();
    s.save();
    set_fill_opacity(document_, s, 1);
    s.concat(m);
    s.draw_xobject(XObjectKind::Image, index);
    s.restore();
  }

  void pop_group(Mode mode) {
    const Level& level = levels_.back();
    if (levels_.size() < 2 || level.clip != nullptr || !level.open.empty()) {
      throw Panic("a colour glyph pops a group it did not push");
    }
    if (mode == Mode::Dest) {
      levels_.pop_back();
      return;
    }
    const uint32_t form = pop_level();
    if (const std::optional<std::string> blend = blend_mode(mode)) {
      draw(form, {.blend_mode = blend});
      return;
    }
    if (!takes_layers_apart(mode)) {
      draw(form, {});
      return;
    }
    // The level beneath so far leaves its stream, which starts again empty in the glyph's space
    // to draw the two as the operator needs them before its states open again; Clear and Src
    // drop it.
    Level& below = levels_.back();
    std::optional<uint32_t> backdrop;
    if (mode != Mode::Clear && mode != Mode::Src) backdrop = form_of(below);
    below.stream = ContentStream(Transform{}, false);
    switch (mode) {
      case Mode::Src: draw(form, {}); break;
      case Mode::DestOver:
        draw(form, {});
        draw(*backdrop, {});
        break;
      case Mode::SrcIn: draw(form, {.mask = SoftMask{.form = *backdrop}}); break;
      case Mode::DestIn: draw(*backdrop, {.mask = SoftMask{.form = form}}); break;
      case Mode::SrcOut: draw(form, {.mask = complement(*backdrop)}); break;
      case Mode::DestOut: draw(*backdrop, {.mask = complement(form)}); break;
      default: break;  // Clear leaves the level empty
    }
    reopen();
  }

  // The mask of 1 - the alpha of form `form`: a gray group of black, masked by that alpha, over
  // white. (A transfer function on the alpha mask would say the same, but not every reader
  // applies one.)
  SoftMask complement(uint32_t form) {
    ContentStream s(Transform{}, false);
    set_fill_opacity(document_, s, 1);
    fill_rect(s, bounds_, Rgb{255, 255, 255});
    s.apply_state(document_.graphics_state({.mask = SoftMask{.form = form}}));
    fill_rect(s, bounds_, Rgb{0, 0, 0});
    return {.form = document_.add_form(s, bounds_, FormGroup::IsolatedGray), .luminosity = true};
  }

  // Draws form `form` of the glyph's space on the current level under `state`, at full
  // opacity, and through the clip of step `clip` when there is one.
  void draw(uint32_t form, const GraphicsState& state, const text::PaintStep* clip = nullptr) {
    ContentStream& s = stream();
    s.save();
    if (clip != nullptr) {
      s.append_path(*clip_path(*clip));
      s.clip(FillRule::NonZero);
    }
    if (!is_identity(s.ctm())) s.concat(matrix_of(s.ctm().inverse()));
    set_fill_opacity(document_, s, 1);
    if (state != GraphicsState{}) s.apply_state(document_.graphics_state(state));
    s.draw_xobject(XObjectKind::Form, form);
    s.restore();
  }

  Document& document_;
  const text::ColorGlyph& glyph_;
  Rgb foreground_;
  Rect bounds_;
  std::vector<Level> levels_;  // the glyph's own, then one per open group or clip layer
  std::vector<Rect> clip_boxes_;  // per clip in force, the box of the glyph's space it leaves
  size_t skipped_ = 0;  // pushes open inside a transform or clip that shows nothing
};

}  // namespace

std::optional<uint32_t> ColorGlyphForms::form(uint32_t font, uint16_t glyph, Rgb foreground) {
  const text::OpenedFace& face = document_.font(font).face();
  if (!face.has_color()) return std::nullopt;
  auto [entry, added] = forms_.try_emplace({font, glyph, foreground});
  if (added) {
    if (const auto paint = text::read_color_glyph(face.font(), glyph)) {
      entry->second = Painter(document_, *paint, foreground).paint();
    }
  }
  return entry->second;
}

}  // namespace kestrine::pdf
