/*
 * Parses the built-in roff manual page afresh for each call.
 */
#include "app/manual.h"

namespace pondrel {

std::expected<ManualPage, std::string> read_manual() {
  return parse_manual_page(manual_page_text());
}

}  // namespace pondrel
