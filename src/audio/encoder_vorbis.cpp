// Ogg Vorbis through libvorbisenc, which sets libvorbis up for quality 6,
// and libogg, which lays its packets out in pages. The pages are written
// in order, as libogg gives them out, so a stream to standard output or a
// FIFO is the same bytes as a file. The three libraries are loaded by the
// first writer (ZAVORIN_VORBISENC_LIBRARY, ZAVORIN_VORBIS_LIBRARY and
// ZAVORIN_OGG_LIBRARY, their files' names).
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include "audio/encoders.h"
#include "audio/loaded_library.h"
#include "audio/wav.h"

namespace zavorin::encoders {
namespace {

// The functions of libvorbisenc and libvorbis the writer calls.
struct Vorbis {
  decltype(&vorbis_encode_init_vbr) encode_init_vbr = nullptr;
  decltype(&vorbis_info_init) info_init = nullptr;
  decltype(&vorbis_info_clear) info_clear = nullptr;
  decltype(&vorbis_comment_init) comment_init = nullptr;
  decltype(&vorbis_comment_clear) comment_clear = nullptr;
  decltype(&vorbis_comment_add_tag) comment_add_tag = nullptr;
  decltype(&vorbis_analysis_init) analysis_init = nullptr;
  decltype(&vorbis_dsp_clear) dsp_clear = nullptr;
  decltype(&vorbis_block_init) block_init = nullptr;
  decltype(&vorbis_block_clear) block_clear = nullptr;
  decltype(&vorbis_analysis_headerout) analysis_headerout = nullptr;
  decltype(&vorbis_analysis_buffer) analysis_buffer = nullptr;
  decltype(&vorbis_analysis_wrote) analysis_wrote = nullptr;
  decltype(&vorbis_analysis_blockout) analysis_blockout = nullptr;
  decltype(&vorbis_analysis) analysis = nullptr;
  decltype(&vorbis_bitrate_addblock) bitrate_addblock = nullptr;
  decltype(&vorbis_bitrate_flushpacket) bitrate_flushpacket = nullptr;
  decltype(&vorbis_version_string) version_string = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_VORBISENC_LIBRARY,
                        {function("vorbis_encode_init_vbr", encode_init_vbr)}, why) &&
           loaded::load(ZAVORIN_VORBIS_LIBRARY,
                        {function("vorbis_info_init", info_init),
                         function("vorbis_info_clear", info_clear),
                         function("vorbis_comment_init", comment_init),
                         function("vorbis_comment_clear", comment_clear),
                         function("vorbis_comment_add_tag", comment_add_tag),
                         function("vorbis_analysis_init", analysis_init),
                         function("vorbis_dsp_clear", dsp_clear),
                         function("vorbis_block_init", block_init),
                         function("vorbis_block_clear", block_clear),
                         function("vorbis_analysis_headerout", analysis_headerout),
                         function("vorbis_analysis_buffer", analysis_buffer),
                         function("vorbis_analysis_wrote", analysis_wrote),
                         function("vorbis_analysis_blockout", analysis_blockout),
                         function("vorbis_analysis", analysis),
                         function("vorbis_bitrate_addblock", bitrate_addblock),
                         function("vorbis_bitrate_flushpacket", bitrate_flushpacket),
                         function("vorbis_version_string", version_string)},
                        why);
  }
};

// The functions of libogg the writer calls.
struct Ogg {
  decltype(&ogg_stream_init) stream_init = nullptr;
  decltype(&ogg_stream_clear) stream_clear = nullptr;
  decltype(&ogg_stream_packetin) stream_packetin = nullptr;
  decltype(&ogg_stream_pageout) stream_pageout = nullptr;
  decltype(&ogg_stream_flush) stream_flush = nullptr;
  decltype(&ogg_stream_check) stream_check = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_OGG_LIBRARY,
                        {function("ogg_stream_init", stream_init),
                         function("ogg_stream_clear", stream_clear),
                         function("ogg_stream_packetin", stream_packetin),
                         function("ogg_stream_pageout", stream_pageout),
                         function("ogg_stream_flush", stream_flush),
                         function("ogg_stream_check", stream_check)},
                        why);
  }
};

struct Libraries {
  Vorbis vorbis;
  Ogg ogg;

  bool load(std::string& why) { return vorbis.load(why) && ogg.load(why); }
};

// libvorbis's quality, -0.1 to 1: 0.6 is oggenc's -q 6, about 192 kbit/s.
constexpr float kQuality = 0.6f;

class VorbisWriter final : public Writer {
 public:
  VorbisWriter(const Libraries& libraries, const File& file, const Head& head)
      : vorbis_(libraries.vorbis), ogg_(libraries.ogg), file_(file) {
    vorbis_.info_init(&info_);
    vorbis_.comment_init(&comment_);
    for (const auto& [name, text] : head.comments) {
      vorbis_.comment_add_tag(&comment_, name.c_str(), text.c_str());
    }
  }
  ~VorbisWriter() override {
    if (stream_ready_) ogg_.stream_clear(&stream_);
    if (block_ready_) vorbis_.block_clear(&block_);
    if (dsp_ready_) vorbis_.dsp_clear(&dsp_);
    vorbis_.comment_clear(&comment_);
    vorbis_.info_clear(&info_);
  }

  bool start() override;
  bool write(const std::int16_t* samples, std::size_t frames) override;
  bool write(const float* samples, std::size_t frames) override;
  bool finish() override;

 private:
  // Encodes the frames handed to libvorbis (none, to end the stream) and
  // writes every page that is full.
  bool encode(int frames);
  // Writes the pages libogg holds: the full ones, or with `flush` every
  // packet it holds, on pages of their own.
  bool put_pages(bool flush);
  bool refused(const char* what) {
    error_ = std::string("libvorbis refused ") + what;
    return false;
  }

  const Vorbis& vorbis_;
  const Ogg& ogg_;
  const File& file_;
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
  bool dsp_ready_ = false;
  bool block_ready_ = false;
  bool stream_ready_ = false;
};

bool VorbisWriter::start() {
  if (vorbis_.encode_init_vbr(&info_, kChannels, kSampleRate, kQuality) != 0) {
    return refused("quality 6 at 49716 Hz");
  }
  dsp_ready_ = vorbis_.analysis_init(&dsp_, &info_) == 0;
  if (!dsp_ready_) return refused("its settings");
  block_ready_ = vorbis_.block_init(&dsp_, &block_) == 0;
  if (!block_ready_) return refused("a block");
  stream_ready_ = ogg_.stream_init(&stream_, kOggSerial) == 0;
  if (!stream_ready_) return refused("the stream");
  ogg_packet identification;
  ogg_packet comments;
  ogg_packet codebooks;
  if (vorbis_.analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks) != 0) {
    return refused("the headers");
  }
  if (ogg_.stream_packetin(&stream_, &identification) != 0 ||
      ogg_.stream_packetin(&stream_, &comments) != 0 ||
      ogg_.stream_packetin(&stream_, &codebooks) != 0) {
    return refused("the headers");
  }
  // The identification header alone on the first page (libogg gives the
  // first packet a page of its own), the others on pages of their own
  // before any sound, as decoders and tag editors expect them.
  return put_pages(true);
}

bool VorbisWriter::write(const std::int16_t* samples, std::size_t frames) {
  float** buffer = vorbis_.analysis_buffer(&dsp_, static_cast<int>(frames));
  for (std::size_t i = 0; i < frames; ++i) {
    buffer[0][i] = static_cast<float>(samples[2 * i]) / 32768.0f;
    buffer[1][i] = static_cast<float>(samples[2 * i + 1]) / 32768.0f;
  }
  return encode(static_cast<int>(frames));
}

bool VorbisWriter::write(const float* samples, std::size_t frames) {
  float** buffer = vorbis_.analysis_buffer(&dsp_, static_cast<int>(frames));
  for (std::size_t i = 0; i < frames; ++i) {
    buffer[0][i] = samples[2 * i];
    buffer[1][i] = samples[2 * i + 1];
  }
  return encode(static_cast<int>(frames));
}

bool VorbisWriter::finish() {
  // No frames: the end of the stream, whose last page libogg marks.
  return encode(0) && put_pages(true);
}

bool VorbisWriter::encode(int frames) {
  if (vorbis_.analysis_wrote(&dsp_, frames) != 0) return refused("the frames");
  while (vorbis_.analysis_blockout(&dsp_, &block_) == 1) {
    if (vorbis_.analysis(&block_, nullptr) != 0 || vorbis_.bitrate_addblock(&block_) != 0) {
      return refused("a block");
    }
    ogg_packet packet;
    int made;
    while ((made = vorbis_.bitrate_flushpacket(&dsp_, &packet)) == 1) {
      if (ogg_.stream_packetin(&stream_, &packet) != 0) return refused("a packet");
      if (!put_pages(false)) return false;
    }
    if (made < 0) return refused("a packet");
  }
  return true;
}

bool VorbisWriter::put_pages(bool flush) {
  ogg_page page;
  while ((flush ? ogg_.stream_flush(&stream_, &page) : ogg_.stream_pageout(&stream_, &page)) != 0) {
    if (!write_all(file_, page.header, static_cast<std::size_t>(page.header_len)) ||
        !write_all(file_, page.body, static_cast<std::size_t>(page.body_len))) {
      error_ = last_error_text();
      return false;
    }
  }
  if (ogg_.stream_check(&stream_) != 0) return refused("a page");
  return true;
}

}  // namespace

std::string vorbis_unloaded() { return loaded::unloaded<Libraries>("libvorbis"); }

std::unique_ptr<Writer> vorbis_writer(const File& file, const Head& head) {
  const Libraries* const libraries = loaded::functions<Libraries>();
  if (libraries == nullptr) return nullptr;
  return std::make_unique<VorbisWriter>(*libraries, file, head);
}

std::vector<std::string> vorbis_libraries() {
  const Libraries* const libraries = loaded::functions<Libraries>();
  if (libraries == nullptr) return {vorbis_unloaded()};
  // "Xiph.Org libVorbis 1.3.7": the version is its last word. libogg tells
  // none: the one the build found.
  const std::string told = libraries->vorbis.version_string();
  return {"libvorbis " + told.substr(told.rfind(' ') + 1), std::string("libogg ") + ZAVORIN_OGG_VERSION};
}

}  // namespace zavorin::encoders
