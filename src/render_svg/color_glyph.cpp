#include "render_svg/color_glyph.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "render_svg/attributes.h"
#include "render_svg/color_line.h"
#include "render_svg/image.h"
#include "render_svg/path_data.h"
#include "util/number_format.h"

namespace kestrine::svg {
namespace {

using text::CompositeMode;
using text::PaintStep;

constexpr double kTurn = 2 * std::numbers::pi;
constexpr int kWedgesPerTurn = 360;

// SVG paints a radial gradient whose end circle has no radius in its last colour everywhere,
// where the circles of the glyph's gradient still run from the start circle to a point. A
// thousandth of a font unit draws that point.
constexpr double kSmallestEndRadius = 0.001;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The box of the fills that cover everything within the clips, and of the masks' regions: the
// glyph's bounds with a margin, so that no edge of theirs lies on a clip's edge, where both
// would be anti-aliased and the glyph's edge drawn too faint.
Box painted_box(const text::PaintBounds& bounds) {
  const double margin = 0.1 * std::max(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0) + 1;
  return {bounds.x0 - margin, bounds.y0 - margin, bounds.x1 + margin, bounds.y1 + margin};
}

void append_box(std::string& out, const Box& box) {
  out += " x=\"";
  append_f3(out, box.x0);
  out += "\" y=\"";
  append_f3(out, box.y0);
  out += "\" width=\"";
  append_f3(out, box.x1 - box.x0);
  out += "\" height=\"";
  append_f3(out, box.y1 - box.y0);
  out += '"';
}

// The CSS name of a blend mode; nothing for a Porter-Duff operator.
std::optional<std::string_view> blend_name(CompositeMode mode) {
  switch (mode) {
    case CompositeMode::Screen:
      return "screen";
    case CompositeMode::Overlay:
      return "overlay";
    case CompositeMode::Darken:
      return "darken";
    case CompositeMode::Lighten:
      return "lighten";
    case CompositeMode::ColorDodge:
      return "color-dodge";
    case CompositeMode::ColorBurn:
      return "color-burn";
    case CompositeMode::HardLight:
      return "hard-light";
    case CompositeMode::SoftLight:
      return "soft-light";
    case CompositeMode::Difference:
      return "difference";
    case CompositeMode::Exclusion:
      return "exclusion";
    case CompositeMode::Multiply:
      return "multiply";
    case CompositeMode::Hue:
      return "hue";
    case CompositeMode::Saturation:
      return "saturation";
    case CompositeMode::Color:
      return "color";
    case CompositeMode::Luminosity:
      return "luminosity";
    default:
      return std::nullopt;
  }
}

// The angles between the wedges of a sweep gradient over a whole turn: every degree, and the
// gradient's own start and end, where its colour may jump.
std::vector<double> wedge_angles(double start, double end) {
  std::vector<double> angles;
  for (int k = 0; k <= kWedgesPerTurn; ++k) angles.push_back(kTurn * k / kWedgesPerTurn);
  for (double angle : {start, end}) {
    const double folded = angle - kTurn * std::floor(angle / kTurn);
    if (std::isfinite(folded)) angles.push_back(folded);
  }
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  return angles;
}

// One layer of the paint: the whole glyph, or a group until it is popped.
struct Layer {
  std::string content;
  size_t open_clips = 0;   // clips begun in this layer and not yet ended
  bool has_blend = false;  // holds a group that blends with what this layer holds beneath it
};

void close_clips(Layer& layer) {
  for (; layer.open_clips > 0; --layer.open_clips) layer.content += "</g>";
}

// The layer as one piece: isolated when a blend inside it must see this layer alone.
std::string whole(const Layer& layer) {
  if (!layer.has_blend) return layer.content;
  return "<g style=\"isolation:isolate\">" + layer.content + "</g>";
}

std::string masked(const std::string& content, const std::string& mask_id) {
  return "<g mask=\"url(#" + mask_id + ")\">" + content + "</g>";
}

class GlyphPainter {
 public:
  GlyphPainter(const text::ColorGlyph& glyph, const core::Color& foreground, std::string& defs,
               PaintIds& ids)
      : glyph_(glyph), foreground_(foreground), defs_(defs), ids_(ids),
        box_(painted_box(glyph.bounds)), layers_(1) {}

  // The glyph's drawing; its definitions are appended to `defs` meanwhile. The steps come
  // properly nested; a pop without its push is passed over and what is left open is closed, so
  // that even a damaged list cannot break the document.
  std::string paint() {
    for (const PaintStep& step : glyph_.steps) apply(step);
    while (layers_.size() > 1) pop_group(CompositeMode::SrcOver);
    close_clips(top());
    return whole(top());
  }

 private:
  void apply(const PaintStep& step) {
    using Kind = PaintStep::Kind;
    const double* v = step.values;
    switch (step.kind) {
      case Kind::PushTransform:
        transforms_.push_back(core::compose(transform(), {v[0], v[1], v[2], v[3], v[4], v[5]}));
        break;
      case Kind::PopTransform:
        if (transforms_.size() > 1) transforms_.pop_back();
        break;
      case Kind::PushClip:
        push_clip(step.index);
        break;
      case Kind::PopClip:
        if (top().open_clips > 0) {
          top().content += "</g>";
          --top().open_clips;
        }
        break;
      case Kind::Solid:
        solid(text::resolved(step.color, foreground_));
        break;
      case Kind::LinearGradient:
        linear(step);
        break;
      case Kind::RadialGradient:
        radial(step);
        break;
      case Kind::SweepGradient:
        sweep(step);
        break;
      case Kind::Image:
        image(step.index);
        break;
      case Kind::PushGroup:
        layers_.emplace_back();
        break;
      case Kind::PopGroup:
        if (layers_.size() > 1) pop_group(step.mode);
        break;
    }
  }

  Layer& top() { return layers_.back(); }
  const core::Affine& transform() const { return transforms_.back(); }

  void push_clip(uint32_t index) {
    const std::string id = ids_.next();
    defs_ += "<clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\"><path";
    append_matrix(defs_, "transform", transform());
    defs_ += " d=\"";
    // An outline that is not there clips everything away.
    if (index < glyph_.clips.size()) defs_ += path_data(glyph_.clips[index]);
    defs_ += "\"/></clipPath>\n";
    top().content += "<g clip-path=\"url(#" + id + ")\">";
    ++top().open_clips;
  }

  void solid(const core::Color& color) {
    std::string& out = top().content;
    out += "<rect";
    append_box(out, box_);
    out += " fill=\"";
    append_color(out, color);
    out += '"';
    append_alpha(out, "fill-opacity", color);
    out += "/>";
  }

  // The colour line of a gradient step, or nothing when it is not there or the transform
  // squeezes the gradient flat (readers draw nothing for a gradientTransform they cannot
  // invert, nor does the glyph then paint anything).
  const text::ColorLine* gradient_line(const PaintStep& step) const {
    if (step.index >= glyph_.lines.size() || !core::inverse(transform())) return nullptr;
    return &glyph_.lines[step.index];
  }

  // The rest of a gradient element after its geometry, and the box that it fills.
  void finish_gradient(const std::string& id, std::string_view element,
                       const text::ColorLine& line) {
    defs_ += "\" spreadMethod=\"";
    defs_ += spread_method(line.extend);
    defs_ += '"';
    append_matrix(defs_, "gradientTransform", transform());
    defs_ += '>';
    append_stops(defs_, line, foreground_);
    defs_ += "</";
    defs_ += element;
    defs_ += ">\n";
    std::string& out = top().content;
    out += "<rect";
    append_box(out, box_);
    out += " fill=\"url(#" + id + ")\"/>";
  }

  void linear(const PaintStep& step) {
    const text::ColorLine* line = gradient_line(step);
    if (line == nullptr) return;
    const double* v = step.values;
    const std::string id = ids_.next();
    defs_ += "<linearGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" x1=\"";
    append_f3(defs_, v[0]);
    defs_ += "\" y1=\"";
    append_f3(defs_, v[1]);
    defs_ += "\" x2=\"";
    append_f3(defs_, v[2]);
    defs_ += "\" y2=\"";
    append_f3(defs_, v[3]);
    finish_gradient(id, "linearGradient", *line);
  }

  // SVG's focal circle (fx, fy, fr) is where the colour line starts and its circle (cx, cy, r)
  // where it ends, and the circles between are those of the glyph's gradient.
  void radial(const PaintStep& step) {
    const text::ColorLine* line = gradient_line(step);
    if (line == nullptr) return;
    const double* v = step.values;
    const std::string id = ids_.next();
    defs_ += "<radialGradient id=\"" + id + "\" gradientUnits=\"userSpaceOnUse\" cx=\"";
    append_f3(defs_, v[3]);
    defs_ += "\" cy=\"";
    append_f3(defs_, v[4]);
    defs_ += "\" r=\"";
    append_f3(defs_, std::max(v[5], kSmallestEndRadius));
    defs_ += "\" fx=\"";
    append_f3(defs_, v[0]);
    defs_ += "\" fy=\"";
    append_f3(defs_, v[1]);
    defs_ += "\" fr=\"";
    append_f3(defs_, v[2]);
    finish_gradient(id, "radialGradient", *line);
  }

  // SVG has no sweep gradient, so this one is approximated by wedges around its centre, none
  // wider than a degree, each in the colour of the line at its middle angle (so within the
  // colour change over a degree); neighbours of one colour merge into one fan. The wedges are
  // drawn without anti-aliasing: anti-aliased neighbours would each cover half of a pixel on
  // their shared edge and let the background show through there. The clips still smooth the
  // glyph's own edges.
  void sweep(const PaintStep& step) {
    const text::ColorLine* line = gradient_line(step);
    if (line == nullptr) return;
    const double cx = step.values[0], cy = step.values[1];
    const double start = step.values[2], end = step.values[3];

    // The wedges reach every corner of the painted box, seen in the gradient's coordinates;
    // one of a degree reaches its radius only at its corners, so a hundredth more covers it.
    const core::Affine back = *core::inverse(transform());
    double reach = 0;
    for (double x : {box_.x0, box_.x1}) {
      for (double y : {box_.y0, box_.y1}) {
        reach = std::max(reach, std::hypot(back[0] * x + back[2] * y + back[4] - cx,
                                           back[1] * x + back[3] * y + back[5] - cy));
      }
    }
    reach = reach * 1.01 + 1;

    // The angle is counter-clockwise from the x axis, within a turn; the line runs from the
    // start angle to the end angle and extends beyond them. Start and end at one angle give
    // the first colour before it and the last after it.
    const std::vector<double> angles = wedge_angles(start, end);
    const text::LineColors line_colors(*line, foreground_);
    std::vector<core::Color> colors;
    for (size_t k = 0; k + 1 < angles.size(); ++k) {
      const double middle = (angles[k] + angles[k + 1]) / 2;
      const double t = end != start ? (middle - start) / (end - start) : middle < start ? 0 : 1;
      colors.push_back(straight(line_colors.at(t)));
    }

    // The wedges are the content of a pattern that fills the box: a reader that drew them
    // straight inside the glyph's clips would draw the clips' edges without anti-aliasing too.
    const std::string id = ids_.next();
    std::string& out = defs_;
    out += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" x=\"";
    append_f3(out, cx - reach);
    out += "\" y=\"";
    append_f3(out, cy - reach);
    out += "\" width=\"";
    append_f3(out, 2 * reach);
    out += "\" height=\"";
    append_f3(out, 2 * reach);
    out += '"';
    append_matrix(out, "patternTransform", transform());
    // A tile's content is drawn from the tile's corner, not from the pattern's origin.
    out += "><g transform=\"translate(";
    append_f3(out, reach - cx);
    out += ' ';
    append_f3(out, reach - cy);
    out += ")\" shape-rendering=\"crispEdges\">";
    const auto corner = [&](double angle) {
      append_f3(out, cx + reach * std::cos(angle));
      out += ' ';
      append_f3(out, cy + reach * std::sin(angle));
    };
    for (size_t first = 0; first < colors.size();) {
      size_t last = first + 1;
      while (last < colors.size() && colors[last] == colors[first]) ++last;
      out += "<path d=\"M";
      append_f3(out, cx);
      out += ' ';
      append_f3(out, cy);
      for (size_t k = first; k <= last; ++k) {
        out += " L";
        corner(angles[k]);
      }
      out += " Z\" fill=\"";
      append_color(out, colors[first]);
      out += '"';
      append_alpha(out, "fill-opacity", colors[first]);
      out += "/>";
      first = last;
    }
    out += "</g></pattern>\n";
    std::string& fill = top().content;
    fill += "<rect";
    append_box(fill, box_);
    fill += " fill=\"url(#" + id + ")\"/>";
  }

  void image(uint32_t index) {
    if (index >= glyph_.images.size()) return;
    const text::GlyphImage& image = glyph_.images[index];
    if (!is_png(image.png) || !(image.width > 0) || !(image.height > 0)) return;
    std::string& out = top().content;
    out += "<image width=\"";
    append_f3(out, image.width);
    out += "\" height=\"";
    append_f3(out, image.height);
    out += "\" preserveAspectRatio=\"none\"";
    // The image's rows run down from its top edge, the larger y of the glyph's units.
    append_matrix(out, "transform", core::compose(transform(), {1, 0, 0, -1, image.x, image.y}));
    append_png_href(out, image.png);
    out += "/>";
  }

  void pop_group(CompositeMode mode) {
    Layer source = std::move(top());
    layers_.pop_back();
    close_clips(source);
    Layer& below = top();
    if (const std::optional<std::string_view> blend = blend_name(mode)) {
      below.content += "<g style=\"isolation:isolate;mix-blend-mode:";
      below.content += *blend;
      below.content += "\">" + source.content + "</g>";
      below.has_blend = true;
      return;
    }
    // The operators other than SrcOver rewrite all that the layer beneath holds, which is
    // only right while the group stands within the same clips as the whole layer: no clip
    // begun inside the layer is still open. Otherwise they are drawn as SrcOver. HarfBuzz
    // puts a composite's backdrop into a group of its own, so the source always finds it so.
    if (below.open_clips > 0) mode = CompositeMode::SrcOver;
    switch (mode) {
      case CompositeMode::Clear:
        below = Layer{};
        return;
      case CompositeMode::Src:
        below = Layer{whole(source)};
        return;
      case CompositeMode::Dest:
        return;
      case CompositeMode::DestOver:
        below = Layer{whole(source) + whole(below)};
        return;
      case CompositeMode::SrcIn:
        below = Layer{masked(whole(source), alpha_mask(whole(below)))};
        return;
      case CompositeMode::DestIn:
        below = Layer{masked(whole(below), alpha_mask(whole(source)))};
        return;
      case CompositeMode::SrcOut:
        below = Layer{masked(whole(source), inverse_alpha_mask(whole(below)))};
        return;
      case CompositeMode::DestOut:
        below = Layer{masked(whole(below), inverse_alpha_mask(whole(source)))};
        return;
      default:
        // SrcOver; and SrcAtop, DestAtop, Xor and Plus as SrcOver (see the header).
        below.content += whole(source);
        return;
    }
  }

  // The id of a mask of the alpha of `content`.
  std::string alpha_mask(const std::string& content) {
    const std::string id = ids_.next();
    defs_ += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"";
    append_box(defs_, box_);
    defs_ += " style=\"mask-type:alpha\">" + content + "</mask>\n";
    return id;
  }

  // The id of a mask of one minus the alpha of `content`: a luminance mask of white covered by
  // black as far as `content` has alpha.
  std::string inverse_alpha_mask(const std::string& content) {
    const std::string alpha = alpha_mask(content);
    const std::string id = ids_.next();
    defs_ += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"";
    append_box(defs_, box_);
    defs_ += "><rect";
    append_box(defs_, box_);
    defs_ += " fill=\"#ffffff\"/><rect";
    append_box(defs_, box_);
    defs_ += " fill=\"#000000\" mask=\"url(#" + alpha + ")\"/></mask>\n";
    return id;
  }

  const text::ColorGlyph& glyph_;
  core::Color foreground_;
  std::string& defs_;
  PaintIds& ids_;
  Box box_;
  std::vector<Layer> layers_;
  std::vector<core::Affine> transforms_{core::kIdentity};
};

}  // namespace

void append_color_glyph(std::string& defs, std::string_view id, const text::ColorGlyph& glyph,
                        const core::Color& foreground, PaintIds& ids) {
  const std::string content = GlyphPainter(glyph, foreground, defs, ids).paint();
  defs += "<g id=\"";
  defs += id;
  defs += "\">";
  defs += content;
  defs += "</g>\n";
}

}  // namespace kestrine::svg
