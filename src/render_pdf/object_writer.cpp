#include "render_pdf/object_writer.h"

#include <cstdio>

#include "codec/deflate.h"
#include "util/errors.h"

namespace kestrine::pdf {
namespace {

// A cross-reference entry holds a ten-digit byte offset.
constexpr size_t kMaxOffset = 9'999'999'999;

// Streams are compressed at the fastest level. Content streams are mostly decimal digits of
// coordinates and colours, on which the lazy matching of levels 4 and up spends five to twenty
// times as long for output only 5 to 15% smaller (a million-point line: 3 ms against 57 ms at
// level 6); repeated operators and the zeros of images and font tables shrink well either way.
constexpr int kFlateLevel = 1;

// A stream this short gains nothing from Flate: the zlib header and checksum and the filter
// entry cost more than the compression saves.
constexpr size_t kCompressFrom = 64;

}  // namespace

ObjectWriter::ObjectWriter() {
  // The comment of bytes above 127 tells transfer tools that the file is binary.
  out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
}

ObjectId ObjectWriter::reserve() {
  offsets_.emplace_back();
  return static_cast<ObjectId>(offsets_.size());
}

void ObjectWriter::begin_object(ObjectId id) {
  if (id == 0 || id > offsets_.size() || offsets_[id - 1]) {
    throw Panic("PDF object " + std::to_string(id) + " is not reserved or written twice");
  }
  offsets_[id - 1] = out_.size();
  out_ += std::to_string(id);
  out_ += " 0 obj\n";
}

void ObjectWriter::write(ObjectId id, std::string_view body) {
  begin_object(id);
  out_ += body;
  out_ += "\nendobj\n";
}

void ObjectWriter::write_stream(ObjectId id, std::string_view entries, const uint8_t* data,
                                size_t size, bool compress) {
  std::vector<uint8_t> compressed;
  if (compress && size >= kCompressFrom) {
    compressed = codec::zlib_stream(data, size, kFlateLevel);
    data = compressed.data();
    size = compressed.size();
  } else {
    compress = false;
  }
  begin_object(id);
  out_ += "<<";
  out_ += entries;
  if (compress) out_ += "/Filter/FlateDecode";
  out_ += "/Length ";
  out_ += std::to_string(size);
  out_ += ">>\nstream\n";
  out_.append(reinterpret_cast<const char*>(data), size);
  out_ += "\nendstream\nendobj\n";
}

std::string ObjectWriter::finish(ObjectId catalog, std::optional<ObjectId> info) {
  const size_t xref = out_.size();
  if (xref > kMaxOffset) {
    throw SerializationFailure("the file would exceed the 10 GB a cross-reference table addresses");
  }
  out_ += "xref\n0 ";
  out_ += std::to_string(offsets_.size() + 1);
  out_ += "\n0000000000 65535 f \n";
  char entry[21];
  for (size_t k = 0; k < offsets_.size(); ++k) {
    if (!offsets_[k]) throw Panic("PDF object " + std::to_string(k + 1) + " was never written");
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", *offsets_[k]);
    out_.append(entry, 20);
  }
  out_ += "trailer\n<</Size ";
  out_ += std::to_string(offsets_.size() + 1);
  out_ += "/Root ";
  append_reference(out_, catalog);
  if (info) {
    out_ += "/Info ";
    append_reference(out_, *info);
  }
  out_ += ">>\nstartxref\n";
  out_ += std::to_string(xref);
  out_ += "\n%%EOF\n";
  return std::move(out_);
}

void append_reference(std::string& out, ObjectId id) {
  out += std::to_string(id);
  out += " 0 R";
}

}  // namespace kestrine::pdf
