// Indirect objects, the cross-reference table and the trailer of a PDF 1.7 file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::pdf {

// The number of an indirect object (generation 0).
using ObjectId = uint32_t;

// The document cannot be written (its description is shown to the caller).
struct SerializationFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes objects into one growing buffer as soon as they are complete, remembering where each
// starts, so that nothing but the unfinished objects is held twice.
class ObjectWriter {
 public:
  ObjectWriter();

  // A new object number; the object itself is written later, exactly once.
  ObjectId reserve();
  // Writes object `id` with `body` (a dictionary, an array or any other direct object).
  void write(ObjectId id, std::string_view body);
  // Writes object `id` as a stream: `entries` are the dictionary's other entries (without the
  // brackets); /Length, and /Filter when `compress`, are added here.
  void write_stream(ObjectId id, std::string_view entries, const uint8_t* data, size_t size,
                    bool compress);
  // Appends the cross-reference table and the trailer naming `catalog` and `info`, and hands
  // over the file. Throws SerializationFailure when the file outgrows what the table can address.
  std::string finish(ObjectId catalog, std::optional<ObjectId> info);

 private:
  void begin_object(ObjectId id);

  std::string out_;
  std::vector<std::optional<size_t>> offsets_;  // index = object number - 1
};

// Appends "<id> 0 R".
void append_reference(std::string& out, ObjectId id);

}  // namespace kestrine::pdf
