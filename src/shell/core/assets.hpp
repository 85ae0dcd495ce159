// The front end compiled into the program: a table of files, each one
// Brotli stream, looked up by exact path key, decompressed per request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/result.hpp>

namespace qv::shell {

struct AssetEntry {
    std::string_view key;  // absolute, with a leading "/"
    std::span<const std::uint8_t> brotli;
};

// Hashes of one HTML file's inline scripts, in the policy's source form.
struct PageHashes {
    std::string_view key;
    std::span<const std::string_view> script_hashes;
};

struct FrontEnd {
    std::span<const AssetEntry> assets;
    // Hashes of the scripts that the start page loads, added to every page's
    // policy.
    std::span<const std::string_view> script_hashes;
    std::span<const PageHashes> pages;
};

// The record the build generated from the front-end build folder.
const FrontEnd& embedded_front_end();

const AssetEntry* find_asset(const FrontEnd& front_end, std::string_view key);

// The entry that serves a request for `url_path` (the path of the request
// URL, still percent-encoded). Misses fall back to "<path>.html", then
// "<path>/index.html", then the start page, so any path the page's own
// navigation produces yields the start page; nullptr only when the table
// lacks even that.
const AssetEntry* resolve_request(const FrontEnd& front_end, std::string_view url_path);

// Percent escapes that are not two hex digits stay as they are.
std::string percent_decode(std::string_view text);

Result<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> brotli);

std::string_view mime_type_for(std::string_view key);

const PageHashes* find_page_hashes(const FrontEnd& front_end, std::string_view key);

}  // namespace qv::shell
