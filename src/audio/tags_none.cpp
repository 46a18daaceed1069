// The tags of a build without TagLib: none. A file is written whole
// without them, as a WAV file always is.
#include "audio/tags.h"

namespace zavorin {

bool write_tags(const File&, AudioFormat, const AudioTags&, std::string*) { return true; }

std::vector<HeadComment> head_comments(const AudioTags&, AudioFormat) { return {}; }

std::string head_id3v2(const AudioTags&) { return ""; }

std::string tags_library() { return ""; }

}  // namespace zavorin
