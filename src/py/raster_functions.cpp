/*
 * Registers no raster functions; add_raster_functions leaves the table it receives unchanged.
 */
#include "py/functions.h"

namespace kestrine::py {

void add_raster_functions(std::vector<PyMethodDef>&) {}

}  // namespace kestrine::py
