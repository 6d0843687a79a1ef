#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The MIME type of a file name's extension (the text after its last "."), compared without
// regard to case, from a fixed table of the common types; "application/octet-stream" for
// an extension the table lacks or a name without one.
std::string mediaTypeForFilename(std::string_view filename);

} // namespace ostrel
