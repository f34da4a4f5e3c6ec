#include "render_pdf/shading.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

#include "render_pdf/syntax.h"

namespace kestrine::pdf {
namespace {

// Geometry in font units and colour-line parameters to a millionth: far below a device pixel
// at any text size a page holds.
constexpr int kDecimals = 6;
// A repeating radial gradient whose circles approach a line is painted by ever larger circles
// without end; it is drawn to this many periods past its finite end, beyond which its bands are
// thinner than any reader resolves.
constexpr double kMaxPeriods = 256;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The circles between the ends of a radial gradient's reach are tried against its region at
// this many steps, to narrow the reach to the circles that meet the region itself: readers
// sample a shading's function at a few hundred points of its domain.
constexpr int kReachSteps = 1024;

struct Interval {
  double lo = 0, hi = 0;
};

void append_operand(std::string& out, double value) {
  append_number(out, value, kDecimals);
  out += ' ';
}

void append_array(std::string& out, std::initializer_list<double> values) {
  out += '[';
  for (double v : values) append_operand(out, v);
  out.back() = ']';
}

// The values the function gives at `stop`: its three colour channels, or its alpha.
std::vector<double> stop_values(const GradientStop& stop, ShadingOutput output) {
  if (output == ShadingOutput::Alpha) return {stop.alpha};
  return {stop.color.r / 255.0, stop.color.g / 255.0, stop.color.b / 255.0};
}

// Code that replaces u on the stack by `from` + u (`to` - `from`), value by value.
void append_lerp(std::string& out, const std::vector<double>& from,
                 const std::vector<double>& to) {
  for (size_t k = 0; k < from.size(); ++k) {
    const bool more = k + 1 < from.size();
    if (more) out += "dup ";
    append_operand(out, to[k] - from[k]);
    out += "mul ";
    append_operand(out, from[k]);
    out += "add ";
    if (more) out += "exch ";
  }
}

// Code that replaces u (0 to 1 from stop a to stop b) on the stack by the function's values.
// Alpha interpolates linearly. Colour interpolates premultiplied and is divided by the alpha
// again; where one end is clear the other end's colour holds throughout, and where the alphas
// agree the division cancels.
void append_segment(std::string& out, const GradientStop& a, const GradientStop& b,
                    ShadingOutput output) {
  const std::vector<double> from = stop_values(a, output);
  const std::vector<double> to = stop_values(b, output);
  if (output == ShadingOutput::Alpha || a.alpha == b.alpha) {
    append_lerp(out, from, to);
    return;
  }
  if (a.alpha == 0 || b.alpha == 0) {
    out += "pop ";
    for (double v : a.alpha == 0 ? to : from) append_operand(out, v);
    return;
  }
  // u -> u alpha, then each channel's premultiplied value over alpha, then u and alpha dropped.
  out += "dup ";
  append_operand(out, b.alpha - a.alpha);
  out += "mul ";
  append_operand(out, a.alpha);
  out += "add ";
  for (size_t k = 0; k < from.size(); ++k) {
    const std::string index = std::to_string(k + 1) + " index ";
    out += index;
    append_operand(out, b.alpha * to[k] - a.alpha * from[k]);
    out += "mul ";
    append_operand(out, a.alpha * from[k]);
    out += "add ";
    out += index;
    out += "div ";
  }
  out += "5 -2 roll pop pop ";
}

// Code that replaces t (0 to 1) on the stack by the colour line's values at t.
void append_color_line(std::string& out, const std::vector<GradientStop>& stops,
                       ShadingOutput output) {
  size_t open = 0;
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const double width = stops[i + 1].offset - stops[i].offset;
    if (!(width > 0)) continue;  // a hard step: no t lies between the two stops
    out += "dup ";
    append_operand(out, stops[i + 1].offset);
    out += "lt { ";
    append_operand(out, stops[i].offset);
    out += "sub ";
    append_operand(out, width);
    out += "div ";
    append_segment(out, stops[i], stops[i + 1], output);
    out += "} { ";
    ++open;
  }
  out += "pop ";
  for (double v : stop_values(stops.back(), output)) append_operand(out, v);
  for (; open > 0; --open) out += "} ifelse ";
}

// Code that maps t on the stack into [0, 1] as `extend` does.
void append_extend(std::string& out, text::Extend extend) {
  switch (extend) {
    case text::Extend::Pad:
      out += "dup 0 lt { pop 0 } if dup 1 gt { pop 1 } if ";
      return;
    case text::Extend::Repeat:
      out += "dup floor sub ";
      return;
    case text::Extend::Reflect:
      out += "2 div dup floor sub 2 mul dup 1 gt { 2 exch sub } if ";
      return;
  }
}

// Adds the real roots of a t^2 + 2 b t + c.
void add_roots(std::vector<double>& out, double a, double b, double c) {
  if (a == 0) {
    if (b != 0) out.push_back(-c / (2 * b));
    return;
  }
  const double discriminant = b * b - a * c;
  if (discriminant < 0) return;
  const double root = std::sqrt(discriminant);
  out.push_back((-b - root) / a);
  out.push_back((-b + root) / a);
}

// The parameters t of the gradient's circles (centre c0 + t (c1 - c0), radius
// r0 + t (r1 - r0) >= 0) whose outline meets the disk of centre (mx, my) and radius rho, from
// the least to the greatest (either end may be infinite); nothing when none does. A point that
// the gradient paints takes its colour from a circle through it, so every parameter the disk
// shows lies within.
std::optional<Interval> radial_reach(const double v[6], double mx, double my, double rho) {
  const double ex = v[0] - mx, ey = v[1] - my;  // c0 - m
  const double cx = v[3] - v[0], cy = v[4] - v[1];
  const double r0 = v[2], dr = v[5] - v[2];
  auto meets = [&](double t) {
    const double r = r0 + t * dr;
    const double distance = std::hypot(ex + t * cx, ey + t * cy);
    return r >= 0 && distance <= r + rho && distance >= r - rho;
  };
  // The conditions change only where the distance equals r + rho or r - rho, or where r, r + rho
  // or r - rho changes sign.
  std::vector<double> breaks;
  for (double k : {r0 + rho, r0 - rho}) {
    add_roots(breaks, cx * cx + cy * cy - dr * dr, ex * cx + ey * cy - k * dr,
              ex * ex + ey * ey - k * k);
  }
  if (dr != 0) {
    for (double k : {r0, r0 + rho, r0 - rho}) breaks.push_back(-k / dr);
  }
  std::ranges::sort(breaks);
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  // Between two breaks the disk is met throughout or nowhere, which one point tells.
  std::optional<Interval> reach;
  auto test = [&](double t, double lo, double hi) {
    if (!meets(t)) return;
    reach = reach ? Interval{std::min(reach->lo, lo), std::max(reach->hi, hi)} : Interval{lo, hi};
  };
  if (breaks.empty()) {
    test(0, -kInfinity, kInfinity);
    return reach;
  }
  test(breaks.front() - 1 - std::fabs(breaks.front()), -kInfinity, breaks.front());
  for (size_t i = 0; i < breaks.size(); ++i) {
    test(breaks[i], breaks[i], breaks[i]);
    if (i + 1 < breaks.size()) test(0.5 * (breaks[i] + breaks[i + 1]), breaks[i], breaks[i + 1]);
  }
  test(breaks.back() + 1 + std::fabs(breaks.back()), breaks.back(), kInfinity);
  return reach;
}

// Whether the outline of the gradient's circle at t meets `box`: its radius lies between the
// distances from its centre to the box's nearest and farthest points.
bool circle_meets(const double v[6], double t, const Rect& box) {
  const double x = v[0] + t * (v[3] - v[0]), y = v[1] + t * (v[4] - v[1]);
  const double r = v[2] + t * (v[5] - v[2]);
  const double near = std::hypot(std::max({box.x0 - x, 0.0, x - box.x1}),
                                 std::max({box.y0 - y, 0.0, y - box.y1}));
  const double far = std::hypot(std::max(x - box.x0, box.x1 - x), std::max(y - box.y0, box.y1 - y));
  return r >= 0 && near <= r && r <= far;
}

// `reach`, a finite range of circles that meet the disk around `region`, narrowed to those
// that meet the region, give or take a step; as it is when no step finds one.
Interval narrowed_reach(const Interval& reach, const double v[6], const Rect& region) {
  const double step = (reach.hi - reach.lo) / kReachSteps;
  std::optional<Interval> met;
  for (int k = 0; k <= kReachSteps; ++k) {
    const double t = reach.lo + k * step;
    if (!circle_meets(v, t, region)) continue;
    met = met ? Interval{met->lo, t} : Interval{t, t};
  }
  if (!met) return reach;
  return {std::max(reach.lo, met->lo - step), std::min(reach.hi, met->hi + step)};
}

// The parameters a radial gradient shows over `region`, padded or not: mupdf draws the
// extension past a radial shading's ends with a seam along one ray, so the shading spans them
// all, and its extension only paints on where circles approach a line and reach without end.
// There a padded gradient's span takes in [0, 1] and leaves the rest to its ends' colours, and
// a repeating one is drawn to kMaxPeriods.
std::optional<Interval> radial_domain(const Gradient& g, const Rect& region) {
  const double mx = 0.5 * (region.x0 + region.x1), my = 0.5 * (region.y0 + region.y1);
  const double rho = 0.5 * std::hypot(region.x1 - region.x0, region.y1 - region.y0);
  std::optional<Interval> reach = radial_reach(g.values, mx, my, rho);
  if (!reach || (std::isinf(reach->lo) && std::isinf(reach->hi))) return std::nullopt;
  const bool pad = g.extend == text::Extend::Pad;
  if (std::isinf(reach->lo)) {
    reach->lo = pad ? std::min(0.0, reach->hi - 1) : reach->hi - kMaxPeriods;
  }
  if (std::isinf(reach->hi)) {
    reach->hi = pad ? std::max(1.0, reach->lo + 1) : reach->lo + kMaxPeriods;
  }
  return narrowed_reach(*reach, g.values, region);
}

// The parameters of the axis from p0 to p1 that the corners of `region` project to.
Interval linear_reach(const double v[6], const Rect& region) {
  const double dx = v[2] - v[0], dy = v[3] - v[1];
  const double length2 = dx * dx + dy * dy;
  Interval reach{kInfinity, -kInfinity};
  for (double x : {region.x0, region.x1}) {
    for (double y : {region.y0, region.y1}) {
      const double t = ((x - v[0]) * dx + (y - v[1]) * dy) / length2;
      reach = {std::min(reach.lo, t), std::max(reach.hi, t)};
    }
  }
  return reach;
}

// The shading's dictionary entries and function domain for an axial or radial gradient over
// the parameters `domain` in colour space `space`: the geometry at its two ends, extended both
// ways.
void axial_or_radial(Shading& shading, const Gradient& g, const Interval& domain,
                     const char* space) {
  const double* v = g.values;
  std::string& out = shading.entries;
  if (g.kind == Gradient::Kind::Linear) {
    out += "/ShadingType 2";
    out += space;
    out += "/Coords";
    auto at = [&](double t, int k) { return v[k] + t * (v[k + 2] - v[k]); };
    append_array(out, {at(domain.lo, 0), at(domain.lo, 1), at(domain.hi, 0), at(domain.hi, 1)});
  } else {
    out += "/ShadingType 3";
    out += space;
    out += "/Coords";
    auto at = [&](double t, int k) { return v[k] + t * (v[k + 3] - v[k]); };
    append_array(out, {at(domain.lo, 0), at(domain.lo, 1), std::max(0.0, at(domain.lo, 2)),
                       at(domain.hi, 0), at(domain.hi, 1), std::max(0.0, at(domain.hi, 2))});
  }
  out += "/Domain";
  append_array(out, {domain.lo, domain.hi});
  out += "/Extend[true true]";
  shading.function_entries = "/FunctionType 4/Domain";
  append_array(shading.function_entries, {domain.lo, domain.hi});
}

// The parameters the shading of a linear or radial gradient spans, or nothing when it paints
// nothing.
std::optional<Interval> parameter_domain(const Gradient& g, const Rect& region) {
  const double* v = g.values;
  if (g.kind == Gradient::Kind::Linear) {
    if (!(std::hypot(v[2] - v[0], v[3] - v[1]) > 0)) return std::nullopt;
    // Readers extend an axial shading cleanly, so a padded one spans its own axis only.
    if (g.extend == text::Extend::Pad) return Interval{0, 1};
    return linear_reach(v, region);
  }
  if (v[0] == v[3] && v[1] == v[4] && v[2] == v[5]) return std::nullopt;
  return radial_domain(g, region);
}

bool finite(const Interval& i) { return std::isfinite(i.lo) && std::isfinite(i.hi); }

}  // namespace

std::optional<Shading> gradient_shading(const Gradient& gradient, const Rect& region,
                                        ShadingOutput output) {
  for (double value : gradient.values) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  if (!(std::isfinite(region.x0) && std::isfinite(region.y0) && std::isfinite(region.x1) &&
        std::isfinite(region.y1) && region.x0 < region.x1 && region.y0 < region.y1)) {
    return std::nullopt;
  }
  const bool color = output == ShadingOutput::Color;
  const char* space = color ? "/ColorSpace/DeviceRGB" : "/ColorSpace/DeviceGray";
  Shading shading;
  shading.program = "{ ";
  if (gradient.kind == Gradient::Kind::Sweep) {
    // (x y) -> the angle about the centre counter-clockwise from the x axis, 0 to 360 degrees,
    // -> the parameter from the start angle to the end angle; a sweep of no angle steps from
    // its first colour to its last there.
    const double* v = gradient.values;
    const double start = v[2] * 180 / std::numbers::pi;
    const double span = (v[3] - v[2]) * 180 / std::numbers::pi;
    shading.entries = "/ShadingType 1";
    shading.entries += space;
    shading.entries += "/Domain";
    append_array(shading.entries, {region.x0, region.x1, region.y0, region.y1});
    shading.function_entries = "/FunctionType 4/Domain";
    append_array(shading.function_entries, {region.x0, region.x1, region.y0, region.y1});
    append_operand(shading.program, v[1]);
    shading.program += "sub exch ";
    append_operand(shading.program, v[0]);
    shading.program += "sub atan ";
    append_operand(shading.program, start);
    if (span == 0) {
      shading.program += "lt { 0 } { 1 } ifelse ";
    } else {
      shading.program += "sub ";
      append_operand(shading.program, span);
      shading.program += "div ";
    }
  } else {
    const std::optional<Interval> domain = parameter_domain(gradient, region);
    if (!domain || !finite(*domain) || !(domain->lo < domain->hi)) return std::nullopt;
    axial_or_radial(shading, gradient, *domain, space);
  }
  shading.function_entries += color ? "/Range[0 1 0 1 0 1]" : "/Range[0 1]";
  append_extend(shading.program, gradient.extend);
  append_color_line(shading.program, gradient.stops, output);
  shading.program += '}';
  return shading;
}

ObjectId write_shading(ObjectWriter& writer, const Shading& shading) {
  const ObjectId function = writer.reserve();
  writer.write_stream(function, shading.function_entries,
                      reinterpret_cast<const uint8_t*>(shading.program.data()),
                      shading.program.size(), true);
  const ObjectId id = writer.reserve();
  std::string body = "<<" + shading.entries + "/Function ";
  append_reference(body, function);
  body += ">>";
  writer.write(id, body);
  return id;
}

}  // namespace kestrine::pdf
