// The kinds of failure a library may report. The binding layer is the one place that
// turns them into Python exceptions; libraries never see Python.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrine {

// The pieces of a message joined. Messages that quote a caller's text are built with this rather
// than with chains of `+`, which GCC 12 misreads as overlapping copies (-Wrestrict).
inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// A bad value or an export limit: the caller sees ValueError with this message.
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The allocation guard refused a caller-chosen size: the caller sees MemoryError.
struct MemoryLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A broken internal invariant: the caller sees the module's panic exception, whose `internal`
// attribute is True. Nothing the caller passes should ever raise it; the fuzzers report it.
struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure that the interface reports through the panic exception by contract, although
// nothing inside the module broke: caller input an entry point does not check up front (a
// lookup table, value list or band table too short, an empty list of stops), a scene being
// added to when an animation export borrows it, a compressor that cannot start. The caller sees
// the panic exception with `internal` False.
struct ContractPanic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace kestrine
