/*
 * Finds an embedded file by exact path in a linear scan and returns views of its bytes and MIME
 * type, copying neither.
 */
#include "assets.h"

#include "embedded_files.h"

namespace boardsim::panel {
namespace {

std::string_view content_type(std::string_view kind) {
  if (kind == "html") return "text/html; charset=utf-8";
  if (kind == "js") return "text/javascript; charset=utf-8";
  if (kind == "css") return "text/css; charset=utf-8";
  // Any other kind is labelled as plain bytes, without a charset.
  return "application/octet-stream";
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  for (size_t i = 0; i < embedded::kFileCount; ++i) {
    const embedded::File& f = embedded::kFiles[i];
    if (f.path == path) return Asset{content_type(f.kind), std::string_view(f.begin, f.end - f.begin)};
  }
  return std::nullopt;
}

bool assets_have_xterm() { return embedded::kHaveXterm; }

}  // namespace boardsim::panel
