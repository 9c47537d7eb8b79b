#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace pondrel {

// One file of the page as compiled into the executable: zlib-compressed bytes and the size
// they inflate to.
struct PageAsset {
  std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const unsigned char> compressed;
  std::size_t size;
};

// The page built from ui/ at build time; defined by the generated source of the `pondrel_page`
// library, which only the window and pondrel-serve link.
std::span<const PageAsset> embedded_page();

// The asset path a request path names: "/" is the document; anything else as given.
std::string_view page_asset_path(std::string_view request_path);

// The asset at exactly `path`, or null.
const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view path);

// The MIME type for a file name by its extension, without parameters. Browsers run a module
// script only when it comes as JavaScript, so the table must be right for every build output.
std::string_view page_content_type(std::string_view path);

// The MIME type with "; charset=utf-8" for text types, for HTTP.
std::string page_content_type_with_charset(std::string_view path);

// The Content-Security-Policy sources that let exactly the document's own inline scripts run:
// "'sha256-...'" for each script element without a src, space-separated.
std::string inline_script_sources(std::string_view document);

// The asset's bytes inflated; an error text when the stored data is damaged.
std::expected<std::string, std::string> inflate_page_asset(const PageAsset& asset);

}  // namespace pondrel
