/*
 * Feeds bytes through one zlib deflate stream and hands the sink whatever each call yields. The
 * constructor opens the stream, write() may run many times, and finish() comes last. They share a
 * failed flag that, once set, keeps later calls from reaching zlib or the sink.
 */
#include "vgm/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zavorin::vgm {
namespace {

// The window bits that give a gzip wrapper around the deflate stream.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kBlock = 64 * 1024;
// The gzip header's code of an unknown system.
constexpr int kUnknownSystem = 255;

}  // namespace

// zlib keeps pointers to both the z_stream and the header, so neither may move while the stream is
// open.
struct Gzip::Stream {
  z_stream z{};
  gz_header header{};
  bool open = false;
  bool failed = false;
  unsigned char out[kBlock];
};

bool gzip_built() { return true; }

Gzip::Gzip(const Sink& out) : stream_(std::make_unique<Stream>()), out_(out) {
  Stream& s = *stream_;
  s.open = deflateInit2(&s.z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                        Z_DEFAULT_STRATEGY) == Z_OK;
  s.header.os = kUnknownSystem;
  s.failed = !s.open || deflateSetHeader(&s.z, &s.header) != Z_OK;
}

Gzip::~Gzip() {
  if (stream_->open) deflateEnd(&stream_->z);
}

bool Gzip::write(const unsigned char* data, std::size_t size) {
  Stream& s = *stream_;
  while (!s.failed && size > 0) {
    // avail_in can be narrower than size_t, so input goes in parts: 150000 bytes as 65536, 65536
    // and 18928.
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, kBlock));
    s.z.next_in = const_cast<Bytef*>(data);
    s.z.avail_in = part;
    while (!s.failed && s.z.avail_in > 0) {
      s.z.next_out = s.out;
      s.z.avail_out = kBlock;
      s.failed = deflate(&s.z, Z_NO_FLUSH) == Z_STREAM_ERROR;
      // Zero is normal here: deflate may hold input back until it has enough to emit.
      const std::size_t made = kBlock - s.z.avail_out;
      s.failed = s.failed || (made > 0 && !out_(s.out, made));
    }
    data += part;
    size -= part;
  }
  return !s.failed;
}

bool Gzip::finish() {
  Stream& s = *stream_;
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  int status = Z_OK;
  while (!s.failed && status != Z_STREAM_END) {
    s.z.next_out = s.out;
    s.z.avail_out = kBlock;
    // Z_OK means the buffer filled with more to come; Z_STREAM_END, that the gzip trailer is out
    // too.
    status = deflate(&s.z, Z_FINISH);
    s.failed = status != Z_OK && status != Z_STREAM_END;
    const std::size_t made = kBlock - s.z.avail_out;
    s.failed = s.failed || (made > 0 && !out_(s.out, made));
  }
  return !s.failed;
}

}  // namespace zavorin::vgm
