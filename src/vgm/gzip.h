// The gzip form of a file (.vgz for a VGM file), through zlib: the bytes
// are compressed as they come and handed on, never held whole. A build
// without zlib keeps these calls; gzip_built() then says false.
#pragma once

#include <cstddef>
#include <memory>

#include "audio/render.h"

namespace zavorin::vgm {

// Whether this build can write the gzip form.
bool gzip_built();

// A gzip stream of the bytes given, to `out`: one member, no name, time 0
// and an unknown system in its header, so that every build writes the
// same bytes.
class Gzip {
 public:
  explicit Gzip(const Sink& out);
  ~Gzip();
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // Compresses the bytes; false where zlib failed or `out` refused bytes,
  // and after that always.
  bool write(const unsigned char* data, std::size_t size);

  // Ends the stream and gives `out` its last bytes; false as write().
  bool finish();

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  const Sink& out_;
};

}  // namespace zavorin::vgm
