#include "render_pdf/flate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "util/errors.h"

namespace kestrine::pdf {
namespace {

// zlib counts its buffers in 32-bit lengths, so input and output pass through in pieces no
// longer than this.
constexpr size_t kPieceBytes = size_t{1} << 30;

// The one owner of a z_stream: deflateEnd runs on every path out, also when growing the output
// throws.
class Compressor {
 public:
  Compressor() {
    const int status = deflateInit(&stream_, kFlateLevel);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw Panic("zlib compressor could not be initialised");
  }
  ~Compressor() { deflateEnd(&stream_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  std::vector<uint8_t> run(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(deflateBound(&stream_, static_cast<uLong>(std::min(size,
                                                                                kPieceBytes))));
    size_t written = 0;
    size_t consumed = 0;
    while (true) {
      const size_t piece = std::min(size - consumed, kPieceBytes);
      stream_.next_in = const_cast<Bytef*>(data + consumed);
      stream_.avail_in = static_cast<uInt>(piece);
      if (out.size() == written) out.resize(out.size() * 2);
      stream_.next_out = out.data() + written;
      stream_.avail_out = static_cast<uInt>(std::min(out.size() - written, kPieceBytes));
      const uInt offered = stream_.avail_out;
      const bool last = consumed + piece == size;
      const int status = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      written += offered - stream_.avail_out;
      consumed += piece - stream_.avail_in;
      if (status == Z_STREAM_END) break;
      if (status != Z_OK && status != Z_BUF_ERROR) {
        throw Panic("zlib failed on an in-memory stream");
      }
    }
    out.resize(written);
    return out;
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::vector<uint8_t> flate(const uint8_t* data, size_t size) {
  Compressor compressor;
  return compressor.run(data, size);
}

}  // namespace kestrine::pdf
