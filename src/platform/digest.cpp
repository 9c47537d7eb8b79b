/*
 * Computes SHA-256 digests with GLib, as hex or base64 text. GLib allocates the results, so each
 * is held by a unique_ptr with the matching free function and copied into a std::string.
 */
#include "platform/digest.h"

#include <glib.h>

#include <array>
#include <memory>

namespace pondrel::platform {

std::string sha256_hex(std::string_view bytes) {
  const std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                  bytes.size()),
      &g_free);
  return hex ? std::string(hex.get()) : std::string();
}

std::string sha256_base64(std::string_view bytes) {
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
      g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  std::array<guint8, 32> digest{};
  // The length goes in as the room available and comes back as the bytes written: 32, which base64
  // turns into 44 characters.
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  const std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(digest.data(), length),
                                                       &g_free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace pondrel::platform
