// What the Python objects of a result cost per entry, for the memory checks of the libraries.
//
// The libraries check a request against the memory available before they allocate, and a
// result's Python objects often weigh several times its native arrays, so the entry points pass
// these costs in. The sizes are read from the interpreter's own type objects, since they differ
// between the free-threaded and the default build.
#pragma once

#include <cstddef>

namespace kestrine::py {

// One float in a list.
double float_item_bytes();

// One tuple of `floats` floats in a list.
double float_tuple_item_bytes(size_t floats);

// One (int, bool, list) record in a list, without the list's items.
double line_record_item_bytes();

// One (float, str) pair in a list, without the characters of the str.
double labelled_value_item_bytes();

}  // namespace kestrine::py
