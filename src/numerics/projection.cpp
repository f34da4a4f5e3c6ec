#include "numerics/projection.h"

#include <algorithm>
#include <cmath>

namespace kestrine::numerics {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Lengths (and squared lengths) below this are treated as zero when normalising the basis.
constexpr double kTiny = 1e-12;

// Formed as a.x b.x + a.y b.y + a.z b.z, in that order.
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 divided(const Vec3& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

}  // namespace

CameraBasis camera_basis(double elev, double azim) {
  const double ae = elev * kRadiansPerDegree;
  const double az = azim * kRadiansPerDegree;
  const Vec3 d{std::cos(ae) * std::cos(az), std::cos(ae) * std::sin(az), std::sin(ae)};
  const double r = length(d);
  const Vec3 e = r < kTiny ? Vec3{0, 0, 0} : divided(d, r);

  // Right = z x e; straight down or up the z axis that vanishes, and x serves instead.
  Vec3 c{-e.y, e.x, 0.0};
  if (dot(c, c) < kTiny) c = Vec3{1.0, 0.0, 0.0};
  const double c_length = length(c);
  const Vec3 u = c_length < kTiny ? Vec3{0, 0, 0} : divided(c, c_length);

  const Vec3 v{e.y * u.z - e.z * u.y, e.z * u.x - e.x * u.z, e.x * u.y - e.y * u.x};
  return CameraBasis{e, u, v};
}

ScreenBox cube_screen_bbox(double elev, double azim) {
  const CameraBasis basis = camera_basis(elev, azim);
  ScreenBox box{__builtin_inf(), -__builtin_inf(), __builtin_inf(), -__builtin_inf()};
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{corner & 1 ? 0.5 : -0.5, corner & 2 ? 0.5 : -0.5, corner & 4 ? 0.5 : -0.5};
    const double x = dot(p, basis.u);
    const double y = dot(p, basis.v);
    // fmin and fmax pass over NaN.
    box.min_x = std::fmin(box.min_x, x);
    box.max_x = std::fmax(box.max_x, x);
    box.min_y = std::fmin(box.min_y, y);
    box.max_y = std::fmax(box.max_y, y);
  }
  return box;
}

Projected project3d(std::span<const double> xs, std::span<const double> ys,
                    std::span<const double> zs, double elev, double azim, const DataBox& box,
                    const DeviceMap& device) {
  const CameraBasis basis = camera_basis(elev, azim);
  const size_t n = std::min({xs.size(), ys.size(), zs.size()});
  Projected out{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p{(xs[i] - box.xmin) / box.xspan - 0.5, (ys[i] - box.ymin) / box.yspan - 0.5,
                 (zs[i] - box.zmin) / box.zspan - 0.5};
    out.device_x[i] = device.ccx + device.scale * (dot(p, basis.u) - device.scx);
    // The device's y axis points down, the screen's up.
    out.device_y[i] = device.ccy - device.scale * (dot(p, basis.v) - device.scy);
    out.depth[i] = dot(p, basis.e);
  }
  return out;
}

}  // namespace kestrine::numerics
