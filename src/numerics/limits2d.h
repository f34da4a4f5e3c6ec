// The data rectangle that the 2D binning functions count over, as the caller gave it (not
// reordered).
#pragma once

namespace kestrine::numerics {

struct Limits2d {
  double xlo, xhi, ylo, yhi;
};

}  // namespace kestrine::numerics
