// The gzip form used by the seam tests on Windows, where no zlib is at hand: a valid gzip
// member whose deflate data are stored (uncompressed) blocks. Any gzip reader decodes it.
#pragma once
#include <string>
#include <string_view>

namespace ixo::test {

std::string gzipCompress(std::string_view data);

}  // namespace ixo::test
