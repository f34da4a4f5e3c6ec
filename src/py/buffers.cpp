#include "py/buffers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "py/args.h"

namespace kestrine::py {
namespace {

// An item format without its byte-order prefix, and whether that order is the native one (no
// prefix, '@' or '=').
struct ItemFormat {
  std::string_view code;
  bool native;
};

// A view's format text; a buffer that describes none holds unsigned bytes.
const char* format_text(const Py_buffer& view) {
  return view.format != nullptr ? view.format : "B";
}

ItemFormat item_format(const Py_buffer& view) {
  std::string_view format = format_text(view);
  if (!format.empty() && std::string_view("@=<>!").find(format.front()) != std::string_view::npos) {
    return {format.substr(1), format.front() == '@' || format.front() == '='};
  }
  return {format, true};
}

// The object's buffer with its full description, or null (with no error set) when the object
// offers none or refuses the request.
HeldBuffer offered_buffer(PyObject* object, int flags) {
  if (!PyObject_CheckBuffer(object)) return nullptr;
  auto view = std::make_unique<Py_buffer>();
  if (PyObject_GetBuffer(object, view.get(), flags) != 0) {
    PyErr_Clear();
    return nullptr;
  }
  return HeldBuffer(view.release());
}

// Runs read(view) on the object's buffer and returns true, or returns false (with no error set)
// when the object offers no buffer. The view pins the memory, so a resize or release tried by
// another thread fails instead of moving it; the object's own lock is held as well, for the
// objects whose resize takes it. The free-threaded 3.13 bytearray's resize takes neither into
// account, so one resized by another thread meanwhile can be read torn there, as its own
// bytes(ba) can.
template <class Read>
bool read_buffer(PyObject* object, Read&& read) {
  bool offered = false;
  with_object_locked(object, [&] {
    HeldBuffer view = offered_buffer(object, PyBUF_FULL_RO);
    if (!view) return;
    offered = true;
    read(*view);
  });
  return offered;
}

// One-dimensional, C-contiguous, native-order items of 8 bytes whose format code is one of
// `codes`: the layout a vector is copied from in one step.
bool is_plain_vector(const Py_buffer& view, std::initializer_list<std::string_view> codes) {
  ItemFormat format = item_format(view);
  return view.shape != nullptr && view.strides != nullptr && view.itemsize == 8 &&
         format.native && std::find(codes.begin(), codes.end(), format.code) != codes.end() &&
         view.ndim == 1 && PyBuffer_IsContiguous(&view, 'C');
}

// Route 1 of numeric arrays: C-contiguous, native-order float64 in any number of dimensions,
// aligned: read as the flat array of its values in order, so that a 2-D field is the row-major
// values of an image.
bool is_plain_f64(const Py_buffer& view) {
  const ItemFormat format = item_format(view);
  return view.shape != nullptr && view.ndim >= 1 && view.itemsize == 8 && format.native &&
         format.code == "d" && PyBuffer_IsContiguous(&view, 'C') &&
         reinterpret_cast<uintptr_t>(view.buf) % 8 == 0;
}

// Route 1 of byte buffers: C-contiguous unsigned bytes in any number of dimensions (an (h, w, 4)
// uint8 image, a memoryview) are copied in one step. Returns false (with no error set) when the
// object does not qualify.
bool copy_u8_buffer(PyObject* object, std::vector<uint8_t>& out) {
  bool usable = false;
  read_buffer(object, [&](const Py_buffer& view) {
    usable = view.itemsize == 1 && item_format(view).code == "B" &&
             PyBuffer_IsContiguous(&view, 'C');
    if (!usable) return;
    const auto* first = static_cast<const uint8_t*>(view.buf);
    out.assign(first, first + view.len);
  });
  return usable;
}

// Route 1 of numeric arrays: a plain float64 buffer is copied in one step. Returns false (with
// no error set) when the object does not qualify.
bool copy_f64_buffer(PyObject* object, std::vector<double>& out) {
  bool usable = false;
  read_buffer(object, [&](const Py_buffer& view) {
    usable = is_plain_f64(view);
    if (!usable) return;
    // Assigning from the range copies once; resizing first would also zero every page.
    const auto* first = static_cast<const double*>(view.buf);
    out.assign(first, first + static_cast<size_t>(view.len) / 8);
  });
  return usable;
}

// The same route for unsigned integers: a native-order, contiguous 1-D buffer of 64-bit
// integers is copied in one step; a negative value fails as it does when read item by item.
bool copy_u64_buffer(PyObject* object, std::vector<uint64_t>& out) {
  bool usable = false;
  read_buffer(object, [&](const Py_buffer& view) {
    usable = is_plain_vector(view, {"q", "Q", "l", "L"});
    if (!usable) return;
    out.resize(static_cast<size_t>(view.len) / 8);
    // An empty vector's data() may be null, which memcpy must not be given even for no bytes.
    if (!out.empty()) std::memcpy(out.data(), view.buf, out.size() * 8);
    const std::string_view code = item_format(view).code;
    const bool is_signed = code == "q" || code == "l";
    constexpr uint64_t kSignBit = uint64_t{1} << 63;
    if (is_signed && std::any_of(out.begin(), out.end(), [](uint64_t v) { return v & kSignBit; })) {
      raise(PyExc_OverflowError, "can't convert negative int to unsigned");
    }
  });
  return usable;
}


// Refuses (TypeError) a buffer whose items are not laid out one after the other; `remedy` says
// how to get one that is.
void require_c_contiguous(const Py_buffer& view, const char* remedy) {
  if (PyBuffer_IsContiguous(&view, 'C')) return;
  PyErr_Format(PyExc_TypeError, "expected a C-contiguous array, but got a strided one; %s",
               remedy);
  throw PythonErrorSet{};
}

// Refuses (TypeError) any item format other than unsigned bytes, telling how to convert the
// float colours other libraries use.
void require_unsigned_bytes(const Py_buffer& view) {
  const std::string_view code = item_format(view).code;
  if (code == "B") return;
  if (code == "e" || code == "f" || code == "d" || code == "g") {
    PyErr_Format(PyExc_TypeError,
                 "expected unsigned bytes, but got floats (format '%s'); "
                 "(numpy.clip(a, 0, 1) * 255 + 0.5).astype(numpy.uint8) converts colours in "
                 "[0, 1]", format_text(view));
  } else {
    PyErr_Format(PyExc_TypeError,
                 "expected unsigned bytes, but got format '%s'; a.astype(numpy.uint8) converts "
                 "values 0 to 255", format_text(view));
  }
  throw PythonErrorSet{};
}

// Rows of unsigned bytes: a 2-D buffer (n, width) with one of the accepted `widths`, or a 1-D
// buffer of packed rows of the first width. make_row(bytes, width) builds one row.
template <class MakeRow>
auto rows_from_bytes(const Py_buffer& view, std::initializer_list<size_t> widths,
                     const char* expected, MakeRow&& make_row) {
  require_unsigned_bytes(view);
  require_c_contiguous(view, "numpy.ascontiguousarray(a) copies it into one");
  const auto len = static_cast<size_t>(view.len);
  size_t width = 0;
  if (view.ndim == 1 && len % *widths.begin() == 0) width = *widths.begin();
  if (view.ndim == 2 &&
      std::find(widths.begin(), widths.end(), static_cast<size_t>(view.shape[1])) != widths.end()) {
    width = static_cast<size_t>(view.shape[1]);
  }
  if (width == 0) {
    PyErr_Format(PyExc_TypeError, "expected %s, but got shape %s", expected,
                 shape_text(view).c_str());
    throw PythonErrorSet{};
  }
  using Row = decltype(make_row(static_cast<const uint8_t*>(nullptr), width));
  std::vector<Row> rows(len / width);
  const auto* bytes = static_cast<const uint8_t*>(view.buf);
  for (size_t k = 0; k < rows.size(); ++k) rows[k] = make_row(bytes + k * width, width);
  return rows;
}

// The array form of a sequence kind: any object that offers a buffer is read from it by
// from_buffer, which refuses a layout it cannot read; anything else is read as a sequence whose
// items convert_item converts. Unlike numeric arrays there is no item-by-item route for a buffer
// that does not fit: the rows of a 2-D array are arrays, not tuples, and reading a float colour
// array as bytes would draw wrong colours without a word, so the caller is told how to convert.
template <class FromBuffer, class ConvertItem>
auto buffer_or_sequence(PyObject* object, FromBuffer&& from_buffer, ConvertItem&& convert_item) {
  decltype(to_sequence(object, convert_item)) items;
  if (read_buffer(object, [&](const Py_buffer& view) { items = from_buffer(view); })) {
    return items;
  }
  return to_sequence(object, convert_item);
}

std::vector<core::Point> points_from_buffer(const Py_buffer& view) {
  constexpr const char* kConvert = "numpy.ascontiguousarray(a, dtype=numpy.float64)";
  ItemFormat format = item_format(view);
  if (format.code != "d" || !format.native || view.itemsize != 8) {
    PyErr_Format(PyExc_TypeError,
                 "expected float64 values in native byte order, but got format '%s'; %s "
                 "converts them", format_text(view), kConvert);
    throw PythonErrorSet{};
  }
  require_c_contiguous(view, (std::string(kConvert) + " copies it into one").c_str());
  if (view.ndim != 2 || view.shape[1] != 2) {
    PyErr_Format(PyExc_TypeError, "expected an array shaped (n, 2), but got shape %s",
                 shape_text(view).c_str());
    throw PythonErrorSet{};
  }
  static_assert(sizeof(core::Point) == 2 * sizeof(double), "points are copied as value pairs");
  const auto count = static_cast<size_t>(view.shape[0]);
  std::vector<core::Point> points;
  points.reserve(count);
  // Copied point by point as bytes: the buffer need not be aligned for doubles.
  for (const auto* bytes = static_cast<const uint8_t*>(view.buf); points.size() < count;
       bytes += sizeof(core::Point)) {
    std::memcpy(&points.emplace_back(), bytes, sizeof(core::Point));
  }
  return points;
}

// The held view is enough without the object's lock: the objects that export float64 (arrays,
// array.array, memoryviews) refuse to resize while a view is held, and the lock would have to
// be held for the whole call. The lock is taken while the view is asked for, as read_buffer does.
// The object's buffer, held, when `usable` accepts its layout; null (with no error set) otherwise.
HeldBuffer usable_buffer(PyObject* object, bool (*usable)(const Py_buffer&)) {
  HeldBuffer view;
  with_object_locked(object, [&] { view = offered_buffer(object, PyBUF_FULL_RO); });
  if (view && !usable(*view)) view.reset();
  return view;
}

// Whether `view` holds packed RGBA rows as they lie in memory: unsigned bytes, C-contiguous,
// shaped (n, 4) or one-dimensional and a whole number of rows long.
bool is_packed_rgba(const Py_buffer& view) {
  constexpr Py_ssize_t kWidth = 4;
  const bool rows = (view.ndim == 1 && view.len % kWidth == 0) ||
                    (view.ndim == 2 && view.shape != nullptr && view.shape[1] == kWidth);
  return rows && item_format(view).code == "B" && PyBuffer_IsContiguous(&view, 'C');
}

}  // namespace

std::string shape_text(const Py_buffer& view) {
  std::string text = "(";
  for (int k = 0; k < view.ndim; ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(view.shape[k]);
  }
  return text + (view.ndim == 1 ? ",)" : ")");
}

std::optional<char> native_item_code(const Py_buffer& view) {
  const ItemFormat format = item_format(view);
  if (!format.native || format.code.size() != 1) return std::nullopt;
  return format.code.front();
}

HeldBuffer writable_buffer(PyObject* object) {
  HeldBuffer view;
  with_object_locked(object, [&] { view = offered_buffer(object, PyBUF_RECORDS); });
  return view;
}

void BufferRelease::operator()(Py_buffer* view) const {
  PyBuffer_Release(view);
  delete view;
}

std::vector<double> to_f64_data(PyObject* object) {
  std::vector<double> values;
  if (!PyUnicode_Check(object) && copy_f64_buffer(object, values)) return values;
  return to_f64_list(object);
}

F64Data::F64Data(PyObject* object) {
  if (!PyUnicode_Check(object)) view_ = usable_buffer(object, is_plain_f64);
  if (!view_) copy_ = to_f64_data(object);
}

std::span<const double> F64Data::values() const {
  if (!view_) return copy_;
  return {static_cast<const double*>(view_->buf), static_cast<size_t>(view_->len) / 8};
}

std::vector<uint8_t> to_byte_buffer(PyObject* object) {
  if (PyBytes_Check(object)) {
    const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object));
    return std::vector<uint8_t>(data, data + PyBytes_GET_SIZE(object));
  }
  if (PyByteArray_Check(object)) {
    std::vector<uint8_t> bytes;
    // Another thread may resize the bytearray: its own lock keeps the copy whole where its
    // resize takes that lock (not on the free-threaded 3.13; see read_buffer).
    with_object_locked(object, [&] {
      const auto* data = reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(object));
      bytes.assign(data, data + PyByteArray_GET_SIZE(object));
    });
    return bytes;
  }
  std::vector<uint8_t> bytes;
  if (copy_u8_buffer(object, bytes)) return bytes;
  return to_sequence(object, to_u8);
}

std::vector<uint64_t> to_u64_data(PyObject* object) {
  std::vector<uint64_t> values;
  if (!PyUnicode_Check(object) && copy_u64_buffer(object, values)) return values;
  return to_sequence(object, to_u64);
}

std::vector<core::Point> to_points(PyObject* object) {
  return buffer_or_sequence(object, points_from_buffer, to_point);
}

std::vector<core::Color> to_colors(PyObject* object) {
  constexpr uint8_t kOpaque = 255;
  auto from_buffer = [](const Py_buffer& view) {
    return rows_from_bytes(view, {4, 3}, "an array shaped (n, 4) or (n, 3), or packed RGBA bytes",
                           [](const uint8_t* b, size_t width) {
                             return core::Color{b[0], b[1], b[2], width == 4 ? b[3] : kOpaque};
                           });
  };
  return buffer_or_sequence(object, from_buffer, to_color);
}

ColorData::ColorData(PyObject* object) {
  if (!PyByteArray_Check(object)) view_ = usable_buffer(object, is_packed_rgba);
  if (!view_) copy_ = to_colors(object);
}

std::span<const core::Color> ColorData::colors() const {
  if (!view_) return copy_;
  // Colour is four single bytes, so any byte address holds one.
  static_assert(sizeof(core::Color) == 4 && alignof(core::Color) == 1);
  return {static_cast<const core::Color*>(view_->buf), static_cast<size_t>(view_->len) / 4};
}

std::vector<std::array<uint8_t, 3>> to_rgb_table(PyObject* object) {
  auto from_buffer = [](const Py_buffer& view) {
    return rows_from_bytes(view, {3}, "an array shaped (n, 3), or packed RGB bytes",
                           [](const uint8_t* b, size_t) { return std::array{b[0], b[1], b[2]}; });
  };
  return buffer_or_sequence(object, from_buffer, to_rgb);
}

HeldBuffer to_writable_bytes(PyObject* object) {
  if (!PyObject_CheckBuffer(object)) raise_not_instance(object, "Buffer");
  HeldBuffer view = offered_buffer(object, PyBUF_FULL);
  if (!view) {
    Ref name(PyType_GetName(Py_TYPE(object)));
    PyErr_Format(PyExc_TypeError, "'%U' object does not offer a writable buffer", name.get());
    throw PythonErrorSet{};
  }
  require_unsigned_bytes(*view);
  require_c_contiguous(*view, "pass one made by numpy.empty((n, 4), numpy.uint8)");
  return view;
}

namespace {

// The element type of a buffer's native-order item format, if a column of `kind` takes it.
std::optional<numerics::ElementType> column_type(const Py_buffer& view, ColumnKind kind) {
  using numerics::ElementType;
  const ItemFormat format = item_format(view);
  if (!format.native || format.code.size() != 1) return std::nullopt;
  const char code = format.code.front();
  if (kind == ColumnKind::floats) {
    if (code == 'd' && view.itemsize == 8) return ElementType::f64;
    if (code == 'f' && view.itemsize == 4) return ElementType::f32;
    return std::nullopt;
  }
  const bool is_signed = std::string_view("bhilqn").find(code) != std::string_view::npos;
  const bool is_unsigned = std::string_view("BHILQN").find(code) != std::string_view::npos;
  if (!is_signed && !is_unsigned) return std::nullopt;
  switch (view.itemsize) {
    case 1: return is_signed ? ElementType::i8 : ElementType::u8;
    case 2: return is_signed ? ElementType::i16 : ElementType::u16;
    case 4: return is_signed ? ElementType::i32 : ElementType::u32;
    case 8: return is_signed ? ElementType::i64 : ElementType::u64;
    default: return std::nullopt;
  }
}

int64_t to_i64(PyObject* object) {
  Ref index(PyNumber_Index(object));
  const long long value = PyLong_AsLongLong(index.get());
  if (value == -1 && PyErr_Occurred()) throw PythonErrorSet{};
  return value;
}

}  // namespace

ColumnData::ColumnData(PyObject* object, ColumnKind kind) {
  if (PyUnicode_Check(object) || !PyObject_CheckBuffer(object)) {
    if (kind == ColumnKind::floats) {
      floats_ = to_f64_list(object);
      column_ = numerics::packed_column(floats_);
    } else {
      integers_ = to_sequence(object, to_i64);
      column_ = {reinterpret_cast<const std::byte*>(integers_.data()), integers_.size(),
                 static_cast<ptrdiff_t>(sizeof(int64_t)), numerics::ElementType::i64};
    }
    return;
  }
  with_object_locked(object, [&] { view_ = offered_buffer(object, PyBUF_RECORDS_RO); });
  if (!view_) {
    Ref name(PyType_GetName(Py_TYPE(object)));
    PyErr_Format(PyExc_TypeError, "'%U' object does not offer a readable buffer", name.get());
    throw PythonErrorSet{};
  }
  const Py_buffer& view = *view_;
  const auto type = column_type(view, kind);
  if (!type) {
    PyErr_Format(PyExc_TypeError,
                 kind == ColumnKind::floats
                     ? "expected float64 or float32 values in native byte order, but got format "
                       "'%s'; a.astype(numpy.float64) converts them"
                     : "expected integers in native byte order, but got format '%s'; "
                       "a.astype(numpy.int64) converts them",
                 format_text(view));
    throw PythonErrorSet{};
  }
  const bool flat = view.ndim == 0 || PyBuffer_IsContiguous(&view, 'C');
  if (!flat && view.ndim != 1) {
    PyErr_SetString(PyExc_TypeError,
                    "expected a one-dimensional or C-contiguous array, but got a strided one of "
                    "several dimensions; numpy.ascontiguousarray(a) copies it into one");
    throw PythonErrorSet{};
  }
  column_ = {static_cast<const std::byte*>(view.buf),
             static_cast<size_t>(view.len / view.itemsize),
             flat ? static_cast<ptrdiff_t>(view.itemsize) : static_cast<ptrdiff_t>(view.strides[0]),
             *type};
}

}  // namespace kestrine::py
