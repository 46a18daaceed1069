#include "record/bank_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/copy.h"
#include "record/record_file.h"

namespace zavorin {

bool open_bank(const char* bnk, File& file, std::int64_t& size) {
  file = open_regular(bnk, Access::read);
  if (!file) {
    report(Kind::bnk, bnk, "file not found");
    return false;
  }
  size = file_size(file);
  if (size >= 0) return true;
  report(Kind::bnk, bnk, "read failed");
  return false;
}

bool check_readable(const bank::Layout& layout, const char* bnk) {
  if (layout.readable()) return true;
  switch (layout.status) {
    case bank::Status::read_failed:
      report(Kind::bnk, bnk, "read failed");
      return false;
    case bank::Status::too_short:
      report(Kind::bnk, bnk, "file too short");
      return false;
    case bank::Status::ok:
    case bank::Status::no_signature:
      break;
  }
  if (!layout.names_inside) {
    report(Kind::bnk, bnk, "name list outside the file");
  } else {
    report(Kind::bnk, bnk,
           "record of entry " + std::to_string(layout.record_outside + 1) + " outside the file");
  }
  return false;
}

bool tell_bank_file(const File& file, const char* name, bool& bank) {
  unsigned char head[kSignature.size()] = {};
  const std::int64_t size = file_size(file);
  const std::size_t have =
      size < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head));
  if (size < 0 || !read_at(file, 0, head, have)) {
    report(Kind::rec, name, "read failed");
    return false;
  }
  bank = !has_signature(head, have) && have >= bank::kSignatureAt + bank::kSignature.size() &&
         std::memcmp(head + bank::kSignatureAt, bank::kSignature.data(), bank::kSignature.size()) == 0;
  return true;
}

}  // namespace zavorin
