#include "text/color_glyph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <type_traits>

#include "text/outline.h"

namespace kestrine::text {
namespace {

PaintColor paint_color(hb_bool_t foreground, hb_color_t color) {
  return {{hb_color_get_red(color), hb_color_get_green(color), hb_color_get_blue(color),
           hb_color_get_alpha(color)},
          foreground != 0};
}

// The number HarfBuzz passed as an enumeration. It passes a font's byte on unchecked (a
// composite mode, a colour line's extend), so the value may be no enumerator, and reading it
// as the enumeration would be undefined; its bytes are read as the integer they are.
template <class Enum>
unsigned raw_value(const Enum& value) {
  std::underlying_type_t<Enum> raw;
  std::memcpy(&raw, &value, sizeof raw);
  return static_cast<unsigned>(raw);
}

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// What the callbacks gather. A callback that meets something it cannot keep (a limit, a value
// that is not finite, an unknown image format) marks the glyph failed and the remaining calls
// do nothing; HarfBuzz is C, so an exception is kept and thrown again once it has returned.
struct Recorder {
  hb_font_t* font;
  ColorGlyph glyph;
  std::vector<core::Affine> transforms{core::kIdentity};  // the transform in force, composed
  size_t depth = 0;                                       // pushes not yet popped
  bool bounded = false;                                   // whether glyph.bounds holds a point
  bool failed = false;
  std::exception_ptr error;

  bool full() const { return glyph.steps.size() >= kMaxPaintSteps; }

  void fail() { failed = true; }

  void add_step(PaintStep step) {
    if (full()) return fail();
    glyph.steps.push_back(step);
  }

  void push(PaintStep step) {
    if (depth >= kMaxPaintDepth) return fail();
    ++depth;
    add_step(step);
  }

  void pop(PaintStep step) {
    if (depth == 0) return fail();
    --depth;
    add_step(step);
  }

  // Widens the bounds by the point (x, y) of font space under the transform in force.
  void cover(double x, double y) {
    const core::Affine& m = transforms.back();
    const double px = m[0] * x + m[2] * y + m[4];
    const double py = m[1] * x + m[3] * y + m[5];
    PaintBounds& b = glyph.bounds;
    if (!bounded) {
      b = {px, py, px, py};
      bounded = true;
      return;
    }
    b.x0 = std::min(b.x0, px), b.y0 = std::min(b.y0, py);
    b.x1 = std::max(b.x1, px), b.y1 = std::max(b.y1, py);
  }

  void push_clip(core::Path path) {
    for (const auto& element : path) {
      for (int i = 0; i < element.point_count(); ++i) cover(element.p[i].x, element.p[i].y);
    }
    PaintStep step{.kind = PaintStep::Kind::PushClip};
    step.index = static_cast<uint32_t>(glyph.clips.size());
    glyph.clips.push_back(std::move(path));
    push(step);
  }
};

Recorder& recorder_of(void* data) { return *static_cast<Recorder*>(data); }

// Runs one callback's work unless the glyph has already failed, keeping what it throws.
template <class Work>
void guarded(void* data, Work&& work) {
  Recorder& r = recorder_of(data);
  if (r.failed) return;
  try {
    work(r);
  } catch (...) {
    r.error = std::current_exception();
    r.fail();
  }
}

// The stops of a colour line in ascending order of offset (stable, as the font lists equal
// offsets), or an empty list when the line has none or too many to keep.
std::vector<ColorStop> read_stops(hb_color_line_t* line) {
  const unsigned count = hb_color_line_get_color_stops(line, 0, nullptr, nullptr);
  if (count == 0 || count > kMaxPaintSteps) return {};
  std::vector<hb_color_stop_t> raw(count);
  unsigned got = count;
  hb_color_line_get_color_stops(line, 0, &got, raw.data());
  std::vector<ColorStop> stops;
  stops.reserve(got);
  for (unsigned i = 0; i < got; ++i) {
    if (!std::isfinite(raw[i].offset)) return {};
    stops.push_back({raw[i].offset, paint_color(raw[i].is_foreground, raw[i].color)});
  }
  std::stable_sort(stops.begin(), stops.end(),
                   [](const ColorStop& a, const ColorStop& b) { return a.offset < b.offset; });
  return stops;
}

// Where a gradient's own parameter span [lo, hi] lies, and the line with its stops moved onto
// [0, 1], so that renderers which only take stops within [0, 1] draw the same colours. Stops
// that all share one offset keep their sharp change there: a copy of the last stop one unit
// on gives the span its length.
struct Span {
  double lo = 0, hi = 1;
};

Span normalise(std::vector<ColorStop>& stops) {
  Span span{stops.front().offset, stops.back().offset};
  if (span.hi - span.lo < 1e-6) {
    ColorStop last = stops.back();
    last.offset = static_cast<float>(span.lo + 1);
    stops.push_back(last);
    span.hi = span.lo + 1;
  }
  const double length = span.hi - span.lo;
  for (auto& stop : stops) {
    stop.offset = static_cast<float>(std::clamp((stop.offset - span.lo) / length, 0.0, 1.0));
  }
  stops.front().offset = 0;
  stops.back().offset = 1;
  return span;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// A font's unknown extend mode is taken as pad.
Extend extend_of(hb_paint_extend_t extend) {
  switch (raw_value(extend)) {
    case HB_PAINT_EXTEND_REPEAT:
      return Extend::Repeat;
    case HB_PAINT_EXTEND_REFLECT:
      return Extend::Reflect;
    default:
      return Extend::Pad;
  }
}

// Records a gradient step whose geometry `place` computes from the line's span; a line
// without stops paints nothing.
template <class Place>
void add_gradient(Recorder& r, hb_color_line_t* line, PaintStep::Kind kind, Place&& place) {
  std::vector<ColorStop> stops = read_stops(line);
  if (stops.empty()) return;
  const Span span = normalise(stops);
  PaintStep step{.kind = kind};
  place(span, step.values);
  if (!finite({step.values[0], step.values[1], step.values[2], step.values[3], step.values[4],
               step.values[5]})) {
    return r.fail();
  }
  step.index = static_cast<uint32_t>(r.glyph.lines.size());
  r.glyph.lines.push_back({extend_of(hb_color_line_get_extend(line)), std::move(stops)});
  r.add_step(step);
}

void push_transform(hb_paint_funcs_t*, void* data, float xx, float yx, float xy, float yy,
                    float dx, float dy, void*) {
  guarded(data, [&](Recorder& r) {
    if (!finite({xx, yx, xy, yy, dx, dy})) return r.fail();
    PaintStep step{.kind = PaintStep::Kind::PushTransform};
    const core::Affine m{xx, yx, xy, yy, dx, dy};
    std::copy(m.begin(), m.end(), step.values);
    r.push(step);
    r.transforms.push_back(core::compose(r.transforms.back(), m));
  });
}

void pop_transform(hb_paint_funcs_t*, void* data, void*) {
  guarded(data, [&](Recorder& r) {
    if (r.transforms.size() <= 1) return r.fail();
    r.transforms.pop_back();
    r.pop({.kind = PaintStep::Kind::PopTransform});
  });
}

void push_clip_glyph(hb_paint_funcs_t*, void* data, hb_codepoint_t glyph, hb_font_t* font,
                     void*) {
  guarded(data, [&](Recorder& r) {
    r.push_clip(glyph_path(font, glyph));
  });
}

void push_clip_rectangle(hb_paint_funcs_t*, void* data, float x0, float y0, float x1, float y1,
                         void*) {
  guarded(data, [&](Recorder& r) {
    if (!finite({x0, y0, x1, y1})) return r.fail();
    core::Path path{core::PathElement::move_to({x0, y0}), core::PathElement::line_to({x1, y0}),
                    core::PathElement::line_to({x1, y1}), core::PathElement::line_to({x0, y1}),
                    core::PathElement::close()};
    r.push_clip(std::move(path));
  });
}

void pop_clip(hb_paint_funcs_t*, void* data, void*) {
  guarded(data, [&](Recorder& r) { r.pop({.kind = PaintStep::Kind::PopClip}); });
}

void color(hb_paint_funcs_t*, void* data, hb_bool_t foreground, hb_color_t color, void*) {
  guarded(data, [&](Recorder& r) {
    PaintStep step{.kind = PaintStep::Kind::Solid};
    step.color = paint_color(foreground, color);
    r.add_step(step);
  });
}

hb_bool_t image(hb_paint_funcs_t*, void* data, hb_blob_t* blob, unsigned, unsigned,
                hb_tag_t format, float, hb_glyph_extents_t* extents, void*) {
  // Only PNG images are drawn; declining the others lets HarfBuzz go on to the glyph's next
  // source (a bitmap table or the outline).
  if (format != HB_PAINT_IMAGE_FORMAT_PNG || extents == nullptr) return false;
  bool taken = false;
  guarded(data, [&](Recorder& r) {
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(blob, &length);
    if (length == 0 || length > kMaxGlyphImageBytes) return r.fail();
    GlyphImage picture;
    picture.png.assign(bytes, bytes + length);
    picture.x = extents->x_bearing, picture.y = extents->y_bearing;
    picture.width = extents->width, picture.height = -static_cast<double>(extents->height);
    r.cover(picture.x, picture.y);
    r.cover(picture.x + picture.width, picture.y - picture.height);
    PaintStep step{.kind = PaintStep::Kind::Image};
    step.index = static_cast<uint32_t>(r.glyph.images.size());
    r.glyph.images.push_back(std::move(picture));
    r.add_step(step);
    taken = true;
  });
  return taken;
}

void linear_gradient(hb_paint_funcs_t*, void* data, hb_color_line_t* line, float x0, float y0,
                     float x1, float y1, float x2, float y2, void*) {
  guarded(data, [&](Recorder& r) {
    // The colour changes along p0p1 but stays constant along p0p2: the gradient runs from p0
    // to p1 moved onto the normal of p0p2 through p0.
    const double ux = x2 - x0, uy = y2 - y0;
    const double norm = ux * ux + uy * uy;
    double ex = x1, ey = y1;
    if (norm > 0) {
      const double k = ((x1 - x0) * ux + (y1 - y0) * uy) / norm;
      ex = x1 - k * ux, ey = y1 - k * uy;
    }
    add_gradient(r, line, PaintStep::Kind::LinearGradient, [&](Span s, double* v) {
      v[0] = lerp(x0, ex, s.lo), v[1] = lerp(y0, ey, s.lo);
      v[2] = lerp(x0, ex, s.hi), v[3] = lerp(y0, ey, s.hi);
    });
  });
}

void radial_gradient(hb_paint_funcs_t*, void* data, hb_color_line_t* line, float x0, float y0,
                     float r0, float x1, float y1, float r1, void*) {
  guarded(data, [&](Recorder& r) {
    add_gradient(r, line, PaintStep::Kind::RadialGradient, [&](Span s, double* v) {
      v[0] = lerp(x0, x1, s.lo), v[1] = lerp(y0, y1, s.lo), v[2] = lerp(r0, r1, s.lo);
      v[3] = lerp(x0, x1, s.hi), v[4] = lerp(y0, y1, s.hi), v[5] = lerp(r0, r1, s.hi);
    });
  });
}

void sweep_gradient(hb_paint_funcs_t*, void* data, hb_color_line_t* line, float cx, float cy,
                    float start, float end, void*) {
  guarded(data, [&](Recorder& r) {
    add_gradient(r, line, PaintStep::Kind::SweepGradient, [&](Span s, double* v) {
      v[0] = cx, v[1] = cy;
      v[2] = lerp(start, end, s.lo), v[3] = lerp(start, end, s.hi);
    });
  });
}

void push_group(hb_paint_funcs_t*, void* data, void*) {
  guarded(data, [&](Recorder& r) { r.push({.kind = PaintStep::Kind::PushGroup}); });
}

void pop_group(hb_paint_funcs_t*, void* data, hb_paint_composite_mode_t mode, void*) {
  guarded(data, [&](Recorder& r) {
    PaintStep step{.kind = PaintStep::Kind::PopGroup};
    const unsigned raw = raw_value(mode);
    if (raw > HB_PAINT_COMPOSITE_MODE_HSL_LUMINOSITY) return r.fail();
    step.mode = static_cast<CompositeMode>(raw);
    r.pop(step);
  });
}

hb_paint_funcs_t* recorder_funcs() {
  // Built once per process and immutable afterwards, so every thread may share it.
  static hb_paint_funcs_t* funcs = [] {
    hb_paint_funcs_t* f = hb_paint_funcs_create();
    hb_paint_funcs_set_push_transform_func(f, push_transform, nullptr, nullptr);
    hb_paint_funcs_set_pop_transform_func(f, pop_transform, nullptr, nullptr);
    hb_paint_funcs_set_push_clip_glyph_func(f, push_clip_glyph, nullptr, nullptr);
    hb_paint_funcs_set_push_clip_rectangle_func(f, push_clip_rectangle, nullptr, nullptr);
    hb_paint_funcs_set_pop_clip_func(f, pop_clip, nullptr, nullptr);
    hb_paint_funcs_set_color_func(f, color, nullptr, nullptr);
    hb_paint_funcs_set_image_func(f, image, nullptr, nullptr);
    hb_paint_funcs_set_linear_gradient_func(f, linear_gradient, nullptr, nullptr);
    hb_paint_funcs_set_radial_gradient_func(f, radial_gradient, nullptr, nullptr);
    hb_paint_funcs_set_sweep_gradient_func(f, sweep_gradient, nullptr, nullptr);
    hb_paint_funcs_set_push_group_func(f, push_group, nullptr, nullptr);
    hb_paint_funcs_set_pop_group_func(f, pop_group, nullptr, nullptr);
    hb_paint_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

bool is_color_glyph(hb_font_t* font, hb_codepoint_t glyph) {
  hb_face_t* face = hb_font_get_face(font);
  if (hb_ot_color_glyph_has_paint(face, glyph)) return true;
  if (hb_ot_color_glyph_get_layers(face, glyph, 0, nullptr, nullptr) > 0) return true;
  if (!hb_ot_color_has_png(face)) return false;
  hb_blob_t* png = hb_ot_color_glyph_reference_png(font, glyph);
  const bool has_png = hb_blob_get_length(png) > 0;
  hb_blob_destroy(png);
  return has_png;
}

bool has_color_tables(hb_face_t* face) {
  return hb_ot_color_has_layers(face) || hb_ot_color_has_paint(face) ||
         hb_ot_color_has_png(face);
}

std::optional<ColorGlyph> read_color_glyph(hb_font_t* font, hb_codepoint_t glyph) {
  if (!is_color_glyph(font, glyph)) return std::nullopt;
  Recorder recorder{font};
  // The foreground is recorded as a flag, so any colour stands for it here.
  hb_font_paint_glyph(font, glyph, recorder_funcs(), &recorder, 0, HB_COLOR(0, 0, 0, 255));
  if (recorder.error) std::rethrow_exception(recorder.error);
  if (recorder.failed || recorder.depth != 0 || !recorder.bounded) return std::nullopt;
  return std::move(recorder.glyph);
}

}  // namespace kestrine::text
