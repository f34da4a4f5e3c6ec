// The Grid class: the cells of an aggregation, owned by a Python object that NumPy and any other
// reader of the buffer protocol view without a copy (numpy.asarray(grid)), that pickles, and that
// later calls accumulate into. Writes take the grid's borrow flag exclusively, reads shared.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "numerics/aggregate.h"
#include "py/args.h"
#include "py/borrow.h"

namespace kestrine::py {

struct GridObject {
  PyObject_HEAD
  numerics::GridLayout layout;
  std::byte* cells;
  // The buffer's shape and strides: (planes,) height, width.
  Py_ssize_t shape[3];
  Py_ssize_t strides[3];
  std::atomic<int64_t> borrow;
};

// The layout a call asks for, checked: at least one cell on each side and fewer than 2^31 over
// all its planes, a known reduction, and categories only with counts. `callee` names the call in
// the refusals.
numerics::GridLayout checked_layout(const char* callee, uint64_t width, uint64_t height,
                                    const std::string& reduction, uint64_t categories);

// Refuses (MemoryError) a call on a grid of `layout` that needs `bytes` in all (the new grid,
// if it makes one, and its working memory) when the memory available cannot hold them.
void check_grid_memory(const char* callee, const numerics::GridLayout& layout, double bytes);

// The Grid `object` is (borrowed), or a TypeError naming the type it is (PythonErrorSet).
GridObject* to_grid(PyObject* object);

// A new Grid of `layout` with every cell empty.
Ref new_grid(const numerics::GridLayout& layout);

// The cells a call accumulates into, given as its `out` argument: a Grid of the same layout,
// borrowed exclusively while this lives, or a writable C-contiguous buffer whose item type and
// shape are those of the layout. Anything else is refused before a cell is written.
class GridTarget {
 public:
  GridTarget(PyObject* out, const numerics::GridLayout& layout, std::string_view argument);
  void* cells() const { return cells_; }

 private:
  std::optional<ExclusiveFlag> flag_;
  HeldBuffer view_;
  void* cells_ = nullptr;
};

}  // namespace kestrine::py
