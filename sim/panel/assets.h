// The page's files, built into the program (no network access at run time).
#pragma once

#include <optional>
#include <string_view>

namespace boardsim::panel {

struct Asset {
  std::string_view content_type;
  std::string_view body;
};

// "/" is the page itself; null for paths that are not assets.
std::optional<Asset> find_asset(std::string_view path);
// False when the build had no npm: the page then uses its plain terminal.
bool assets_have_xterm();

}  // namespace boardsim::panel
