#include "record/file_kind.h"

#include <algorithm>
#include <cstring>

#include "bank/bank.h"
#include "bytes/little_endian.h"
#include "record/record_file.h"
#include "rol/song.h"

namespace zavorin {

static_assert(kKindHeadSize >= kSignature.size() &&
              kKindHeadSize >= bank::kSignatureAt + bank::kSignature.size() &&
              kKindHeadSize >= static_cast<std::size_t>(kBankAt));

namespace {

// Whether the directory offset the head gives points where no melody count
// can stand, as no record file's does.
bool no_directory(const unsigned char* head, std::int64_t file_size) {
  const std::int32_t offset = get_le32(head + kDirectoryOffsetAt);
  return offset < kBankAt || offset + kCountSize > file_size;
}

}  // namespace

FileKind kind_of(const unsigned char* head, std::size_t size, std::int64_t file_size) {
  if (has_signature(head, size)) return FileKind::record;
  if (size >= static_cast<std::size_t>(kBankAt) && rol::read_version(head).of_a_song() &&
      file_size >= static_cast<std::int64_t>(rol::kHeaderSize) && no_directory(head, file_size)) {
    return FileKind::song;
  }
  const std::string_view mark = bank::kSignature;
  if (size >= bank::kSignatureAt + mark.size() &&
      std::memcmp(head + bank::kSignatureAt, mark.data(), mark.size()) == 0) {
    return FileKind::bank;
  }
  return FileKind::unknown;
}

bool read_kind(const File& file, FileKind& kind) {
  unsigned char head[kKindHeadSize] = {};
  const std::int64_t size = file_size(file);
  if (size < 0) return false;
  const auto have = static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head));
  if (!read_at(file, 0, head, have)) return false;
  kind = kind_of(head, have, size);
  return true;
}

std::string_view kind_phrase(FileKind kind) {
  switch (kind) {
    case FileKind::record:
      return "a record file";
    case FileKind::song:
      return "a ROL song";
    case FileKind::bank:
      return "a BNK bank";
    case FileKind::unknown:
      break;
  }
  return "a file of no kind the tool knows";
}

std::string wrong_kind_text(FileKind kind, Kind wanted, const std::string& shown) {
  const std::string is = "is " + std::string(kind_phrase(kind));
  if (wanted == Kind::rec && kind == FileKind::song) {
    return is + ", not a record file; make one with --new " + shown + " RECORD NAME";
  }
  if (wanted == Kind::rec && kind == FileKind::bank) {
    return is + ", not a record file; put it in one with -b " + shown + " RECORD";
  }
  if (wanted == Kind::bnk && kind == FileKind::song) {
    return is + ", not a bank; put it in a record file with --add " + shown + " RECORD NAME";
  }
  if (wanted == Kind::bnk && kind == FileKind::record) {
    return is + ", not a bank; take its bank out with --extract-bank " + shown;
  }
  return "";
}

bool refuse_wrong_kind(const File& file, Kind wanted, const char* name) {
  FileKind kind = FileKind::unknown;
  if (!read_kind(file, kind)) {
    report(wanted, name, "read failed");
    return false;
  }
  const std::string wrong = wrong_kind_text(kind, wanted, shown_name(name, Stream::error_lines));
  if (wrong.empty()) return true;
  report(wanted, name, wrong);
  return false;
}

}  // namespace zavorin
