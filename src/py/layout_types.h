// The read-only result classes of the layout solver: Rect, AxesLayout and Layout.
#pragma once

#include <Python.h>

#include "layout/solve.h"
#include "py/ref.h"

namespace kestrine::py {

// A new Layout instance holding `layout`. The types must have been added to the module.
Ref new_layout_object(layout::Layout layout);

}  // namespace kestrine::py
