// Orthographic camera orbiting the unit data cube, for 3D axes.
//
// The camera is a right-handed basis (u right, v up, e toward the viewer) computed once per
// call from the elevation and azimuth. Data points are normalised into the unit cube centred
// on the origin, projected onto u and v for the screen and onto e for depth, then mapped to
// device coordinates; there is no perspective division.
#pragma once

#include <span>
#include <vector>

namespace kestrine::numerics {

struct Vec3 {
  double x, y, z;
};

struct CameraBasis {
  Vec3 e;  // from the cube's centre toward the viewer
  Vec3 u;  // screen right
  Vec3 v;  // screen up, e x u
};

// Angles in degrees. Looking straight down or up the z axis uses x as the right direction.
CameraBasis camera_basis(double elev, double azim);

struct ScreenBox {
  double min_x, max_x, min_y, max_y;
};

// Where the eight corners of the unit cube land on the screen plane (y up).
ScreenBox cube_screen_bbox(double elev, double azim);

struct DataBox {
  double xmin, xspan, ymin, yspan, zmin, zspan;
};

struct DeviceMap {
  double ccx, ccy;  // device position of the screen centre
  double scx, scy;  // screen-plane point drawn at that centre
  double scale;     // device units per screen-plane unit
};

struct Projected {
  std::vector<double> device_x, device_y, depth;
};

// One entry per point of the shortest of the three arrays. Larger depth is nearer the viewer;
// device y grows downward.
Projected project3d(std::span<const double> xs, std::span<const double> ys,
                    std::span<const double> zs, double elev, double azim, const DataBox& box,
                    const DeviceMap& device);

}  // namespace kestrine::numerics
