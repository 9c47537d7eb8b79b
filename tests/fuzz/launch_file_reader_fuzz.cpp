// Feeds arbitrary bytes to the launch file reader: it must never crash, hang or leak, whatever
// the text. Files are read as UTF-8 before they reach the reader, so the bytes are given both
// as they are and made valid; the record read is rendered again to exercise the writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  [[maybe_unused]] const pondrel::LaunchConfig raw = pondrel::parse_launch_file(bytes);
  const std::string text = pondrel::platform::to_utf8_lossy(bytes);
  const pondrel::LaunchConfig config = pondrel::parse_launch_file(text);
  const std::string rendered = pondrel::render_launch_file(config);
  [[maybe_unused]] const pondrel::LaunchConfig again = pondrel::parse_launch_file(rendered);
  return 0;
}
