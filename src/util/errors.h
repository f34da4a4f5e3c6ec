// The three kinds of failure a library may report. The binding layer is the one place that
// turns them into Python exceptions; libraries never see Python.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrine {

// A bad value or an export limit: the caller sees ValueError with this message.
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The allocation guard refused a caller-chosen size: the caller sees MemoryError.
struct MemoryLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A broken internal invariant: the caller sees the module's panic exception.
struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace kestrine
