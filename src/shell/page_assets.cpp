/*
 * Serves lookups over the page files compiled into the executable: it maps a request path to an
 * asset, names its MIME type, inflates its bytes and lists the hashes of a document's inline
 * scripts. Both content type functions share one extension table and the same fallback, so they
 * cannot disagree. The functions keep no state, and the views and pointers they return refer to
 * the caller's data or to static constants.
 */
#include "shell/page_assets.h"

#include <zlib.h>

#include <array>
#include <string>
#include <utility>

#include "platform/digest.h"

namespace pondrel {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
  bool text;
};

constexpr std::array content_types{
    ContentType{".html", "text/html", true},         ContentType{".js", "text/javascript", true},
    ContentType{".mjs", "text/javascript", true},    ContentType{".css", "text/css", true},
    ContentType{".json", "application/json", true},  ContentType{".map", "application/json", true},
    ContentType{".txt", "text/plain", true},         ContentType{".svg", "image/svg+xml", true},
    ContentType{".png", "image/png", false},         ContentType{".jpg", "image/jpeg", false},
    ContentType{".jpeg", "image/jpeg", false},       ContentType{".gif", "image/gif", false},
    ContentType{".webp", "image/webp", false},       ContentType{".ico", "image/x-icon", false},
    ContentType{".woff", "font/woff", false},        ContentType{".woff2", "font/woff2", false},
    ContentType{".wasm", "application/wasm", false},
};

constexpr std::string_view fallback_type = "application/octet-stream";

// Looks only at the part after the last slash, so a dot in a directory name does not count, and
// takes the last extension: "/a/index.js.map" is found as ".map". ASCII letters are lowered first
// because the table is in lower case. Null means no extension or an unlisted one.
const ContentType* content_type_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return nullptr;
  }
  std::string extension(name.substr(dot));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  for (const ContentType& entry : content_types) {
    if (entry.extension == extension) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::string_view page_asset_path(std::string_view request_path) {
  return request_path == "/" || request_path.empty() ? "/index.html" : request_path;
}

const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view path) {
  for (const PageAsset& asset : assets) {
    if (asset.path == path) {
      return &asset;
    }
  }
  return nullptr;
}

std::string_view page_content_type(std::string_view path) {
  const ContentType* type = content_type_of(path);
  return type != nullptr ? type->type : fallback_type;
}

std::string page_content_type_with_charset(std::string_view path) {
  const ContentType* type = content_type_of(path);
  if (type == nullptr) {
    return std::string(fallback_type);
  }
  std::string out(type->type);
  if (type->text) {
    out += "; charset=utf-8";
  }
  return out;
}

std::expected<std::string, std::string> inflate_page_asset(const PageAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room in `out` and comes back as the number of bytes written. A stream that
  // inflates to fewer bytes than asset.size can still return Z_OK, so both values are checked.
  auto out_size = static_cast<uLongf>(out.size());
  const int status =
      uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, asset.compressed.data(),
                 static_cast<uLong>(asset.compressed.size()));
  if (status != Z_OK || out_size != out.size()) {
    return std::unexpected("the embedded file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

// The hash covers the exact bytes between the tag's ">" and "</script>", whitespace included, so
// the document must be sent unchanged afterwards. For <script>a()</script> that is "a()". A tag or
// element that is not closed ends the scan, and the sources found before it are returned.
std::string inline_script_sources(std::string_view document) {
  std::string sources;
  std::size_t at = 0;
  while ((at = document.find("<script", at)) != std::string_view::npos) {
    const auto tag_end = document.find('>', at);
    if (tag_end == std::string_view::npos) {
      break;
    }
    const auto close = document.find("</script>", tag_end);
    if (close == std::string_view::npos) {
      break;
    }
    if (document.substr(at, tag_end - at).find(" src=") == std::string_view::npos) {
      sources += (sources.empty() ? "'sha256-" : " 'sha256-") +
                 platform::sha256_base64(document.substr(tag_end + 1, close - tag_end - 1)) + "'";
    }
    // Resuming at the closing tag skips the script's body, so a "<script" inside a string there is
    // not taken for another element.
    at = close;
  }
  return sources;
}

}  // namespace pondrel
