// Build step: turns the front-end build folder into a C++ source holding
// every file as one Brotli stream, plus the script hashes of the content
// security policy. Usage: embed-assets <build-folder> <output.cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const fs::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const Bytes& plain, Bytes& out) {
    out.resize(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               plain.size(), plain.data(), &size, out.data())) {
        return false;
    }
    out.resize(size);
    return true;
}

std::string sha256_source(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char b64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) +
           "'";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of attribute `name` in the text of one opening tag, or "" when
// it has none.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string low = lower(tag);
    std::size_t at = 0;
    while ((at = low.find(name, at)) != std::string::npos) {
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(low[at - 1]));
        std::size_t p = at + name.size();
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) {
            ++p;
        }
        if (!starts || p >= low.size() || low[p] != '=') {
            at += name.size();
            continue;
        }
        ++p;
        while (p < low.size() && std::isspace(static_cast<unsigned char>(low[p]))) {
            ++p;
        }
        if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
            const std::size_t end = tag.find(tag[p], p + 1);
            return tag.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        }
        const std::size_t end = tag.find_first_of(" \t\r\n>", p);
        return tag.substr(p, end == std::string::npos ? std::string::npos : end - p);
    }
    return "";
}

struct Scripts {
    std::vector<std::string> sources;  // keys of the files the page loads
    std::vector<std::string> inline_bodies;
};

Scripts scan_scripts(const std::string& html, const std::string& page_key) {
    Scripts found;
    const std::string low = lower(html);
    std::size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        const std::size_t tag_end = low.find('>', at);
        if (tag_end == std::string::npos) {
            break;
        }
        const std::string tag = html.substr(at, tag_end - at);
        const std::size_t close = low.find("</script", tag_end);
        const std::string src = attribute(tag, "src");
        if (!src.empty()) {
            if (src.find("://") == std::string::npos && src.rfind("//", 0) != 0) {
                const std::string dir = page_key.substr(0, page_key.rfind('/') + 1);
                found.sources.push_back(src.front() == '/' ? src : dir + src);
            }
        } else if (close != std::string::npos) {
            found.inline_bodies.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        at = close == std::string::npos ? tag_end : close;
    }
    return found;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string string_view_array(const std::string& name, const std::vector<std::string>& items) {
    if (items.empty()) {
        return "";
    }
    std::string out = "constexpr std::string_view " + name + "[] = {";
    for (const std::string& item : items) {
        out += quoted(item) + ", ";
    }
    return out + "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed-assets <build-folder> <output.cpp>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::map<std::string, Bytes> files;  // sorted by key, so the output is stable
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file()) {
            continue;
        }
        std::string key = fs::relative(it->path(), root).generic_string();
        key.insert(0, 1, '/');
        if (!read_file(it->path(), files[key])) {
            std::fprintf(stderr, "embed-assets: cannot read %s\n", it->path().c_str());
            return 1;
        }
    }
    if (ec) {
        std::fprintf(stderr, "embed-assets: cannot list %s: %s\n", root.c_str(),
                     ec.message().c_str());
        return 1;
    }
    if (files.count("/index.html") == 0) {
        std::fprintf(stderr, "embed-assets: %s has no index.html\n", root.c_str());
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by embed-assets from the front-end build; do not edit.\n"
        << "#include \"shell/core/assets.hpp\"\n\nnamespace qv::shell {\nnamespace {\n\n";
    std::vector<std::string> entries;
    std::size_t n = 0;
    for (const auto& [key, plain] : files) {
        Bytes packed;
        if (!compress(plain, packed)) {
            std::fprintf(stderr, "embed-assets: cannot compress %s\n", key.c_str());
            return 1;
        }
        out << "const std::uint8_t kFile" << n << "[] = {";
        for (std::size_t i = 0; i < packed.size(); ++i) {
            out << (i % 24 == 0 ? "\n" : "") << static_cast<unsigned>(packed[i]) << ',';
        }
        out << "\n};\n";
        entries.push_back("{" + quoted(key) + ", {kFile" + std::to_string(n) + ", sizeof kFile" +
                          std::to_string(n) + "}}");
        ++n;
    }
    out << "\nconstexpr AssetEntry kAssets[] = {\n";
    for (const std::string& e : entries) {
        out << "    " << e << ",\n";
    }
    out << "};\n\n";

    std::vector<std::string> script_hashes;
    std::vector<std::string> pages;
    std::size_t page = 0;
    for (const auto& [key, plain] : files) {
        if (key.size() < 5 || lower(key.substr(key.size() - 5)) != ".html") {
            continue;
        }
        const Scripts scripts = scan_scripts(std::string(plain.begin(), plain.end()), key);
        if (key == "/index.html") {
            for (const std::string& src : scripts.sources) {
                const auto file = files.find(src);
                if (file == files.end()) {
                    std::fprintf(stderr, "embed-assets: index.html loads %s, not in the build\n",
                                 src.c_str());
                    return 1;
                }
                script_hashes.push_back(
                    sha256_source(std::string(file->second.begin(), file->second.end())));
            }
        }
        std::vector<std::string> inline_hashes;
        for (const std::string& body : scripts.inline_bodies) {
            inline_hashes.push_back(sha256_source(body));
        }
        const std::string name = "kPage" + std::to_string(page++);
        out << string_view_array(name, inline_hashes);
        pages.push_back(
            "{" + quoted(key) + ", " +
            (inline_hashes.empty() ? "{}" : "std::span<const std::string_view>(" + name + ")") +
            "}");
    }
    out << string_view_array("kScriptHashes", script_hashes);
    out << "constexpr PageHashes kPages[] = {\n";
    for (const std::string& p : pages) {
        out << "    " << p << ",\n";
    }
    out << "};\n\nconstexpr FrontEnd kFrontEnd{kAssets, "
        << (script_hashes.empty() ? "{}" : "kScriptHashes") << ", kPages};\n\n"
        << "}  // namespace\n\nconst FrontEnd& embedded_front_end() { return kFrontEnd; }\n\n"
        << "}  // namespace qv::shell\n";

    const fs::path target = argv[2];
    const fs::path temp = target.string() + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file) {
            std::fprintf(stderr, "embed-assets: cannot write %s\n", temp.c_str());
            return 1;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::fprintf(stderr, "embed-assets: cannot write %s: %s\n", target.c_str(),
                     ec.message().c_str());
        return 1;
    }
    return 0;
}
