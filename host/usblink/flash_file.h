// Replacing a file as a whole: the new contents go to a temporary file in the
// same folder, which is renamed over the old file only once complete, so a
// failure part-way leaves the old file (or no file) untouched. A new file
// takes the umask; a replaced one keeps its permission bits. A symbolic link
// is written through: the file it names is replaced, the link stays.
#pragma once

#include <cstddef>
#include <string>

namespace usblink {

// Returns true when `path` now holds exactly `size` bytes of `data`.
bool replace_file(const std::string& path, const unsigned char* data, std::size_t size);

}  // namespace usblink
