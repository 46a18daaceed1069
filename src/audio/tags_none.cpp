// The tags of a build without TagLib: none. A file is written whole
// without them, as a WAV file always is.
#include "audio/tags.h"

namespace zavorin {

bool write_tags(const File&, AudioFormat, const AudioTags&) { return true; }

std::string tags_library() { return ""; }

}  // namespace zavorin
