// The gzip form in a build without zlib: nothing is compressed.
#include "vgm/gzip.h"

namespace zavorin::vgm {

struct Gzip::Stream {};

bool gzip_built() { return false; }

Gzip::Gzip(const Sink& out) : out_(out) {}
Gzip::~Gzip() = default;
bool Gzip::write(const unsigned char*, std::size_t) { return false; }
bool Gzip::finish() { return false; }

}  // namespace zavorin::vgm
