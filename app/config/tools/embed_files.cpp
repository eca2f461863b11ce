// Build tool: packs a folder of frontend files into a C++ source file.
//
//   embed_files --dir DIR --out FILE.cpp --namespace NS [--icon PNG]
//
// Every regular file under DIR becomes one entry keyed "/" + its relative path, stored as one
// Brotli stream. Script files (.js) get a CSP hash source of their bytes, inline scripts and
// styles of HTML pages get one per page, and the optional PNG icon is decoded to RGBA rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed_files: " << message << '\n';
  std::exit(1);
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes brotli(const Bytes& input, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, input.size(),
                             input.data(), &size, out.data())) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// "'sha256-" + standard Base64 of the digest + "'".
std::string hash_source(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Bodies of <script> elements without a src attribute and of <style> elements.
std::vector<std::string> inline_blocks(std::string_view html) {
  std::vector<std::string> blocks;
  const std::string low = lower(html);
  for (std::string_view tag : {"script", "style"}) {
    const std::string open = std::string("<").append(tag);
    const std::string close = std::string("</").append(tag);
    for (std::size_t pos = low.find(open); pos != std::string::npos; pos = low.find(open, pos)) {
      const std::size_t after = pos + open.size();
      if (after < low.size() && std::isalnum(static_cast<unsigned char>(low[after]))) {
        pos = after;
        continue;
      }
      const std::size_t tag_end = low.find('>', after);
      if (tag_end == std::string::npos) break;
      const std::string_view attributes(low.data() + after, tag_end - after);
      const std::size_t end = low.find(close, tag_end);
      if (end == std::string::npos) break;
      const bool external = tag == "script" && attributes.find("src") != std::string_view::npos;
      const std::string_view body = html.substr(tag_end + 1, end - tag_end - 1);
      if (!external && !body.empty()) blocks.emplace_back(body);
      pos = end;
    }
  }
  return blocks;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Decodes an 8-bit RGBA or RGB, non-interlaced PNG to RGBA rows, top to bottom.
Bytes decode_png(const Bytes& file, std::uint32_t& width, std::uint32_t& height) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin())) fail("not a PNG");
  Bytes idat;
  int channels = 0;
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t length = be32(&file[pos]);
    if (pos + 12 + length > file.size()) fail("truncated PNG chunk");
    const std::string kind(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    const std::uint8_t* data = &file[pos + 8];
    if (kind == "IHDR") {
      width = be32(data);
      height = be32(data + 4);
      if (data[8] != 8 || data[12] != 0) fail("icon PNG must be 8-bit and not interlaced");
      if (data[9] == 6) channels = 4;
      else if (data[9] == 2) channels = 3;
      else fail("icon PNG must be RGB or RGBA");
    } else if (kind == "IDAT") {
      idat.insert(idat.end(), data, data + length);
    } else if (kind == "IEND") {
      break;
    }
    pos += 12 + length;
  }
  if (channels == 0) fail("PNG without header");
  const std::size_t stride = std::size_t{width} * channels;
  Bytes raw((stride + 1) * height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, idat.data(), idat.size()) != Z_OK ||
      raw_size != raw.size()) {
    fail("corrupt PNG image data");
  }
  Bytes pixels(stride * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &pixels[y * stride];
    const std::uint8_t* up = y ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= std::size_t(channels) ? out[i - channels] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= std::size_t(channels)) ? up[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: fail("unknown PNG filter");
      }
      out[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
  }
  if (channels == 4) return pixels;
  Bytes rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 0xff});
  }
  return rgba;
}

void write_array(std::ostream& out, const std::string& name, const Bytes& bytes) {
  out << "alignas(16) const unsigned char " << name << "[" << std::max<std::size_t>(bytes.size(), 1)
      << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << ' ' << unsigned(bytes[i]) << ',';
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> dir, out_path, icon;
  std::string ns;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--dir") dir = argv[i + 1];
    else if (flag == "--out") out_path = argv[i + 1];
    else if (flag == "--namespace") ns = argv[i + 1];
    else if (flag == "--icon") icon = argv[i + 1];
    else fail("unknown option " + std::string(flag));
  }
  if (!dir || !out_path || ns.empty()) fail("usage: --dir DIR --out FILE --namespace NS [--icon PNG]");

  std::map<std::string, fs::path> files;  // sorted by key bytes
  for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
    if (!entry.is_regular_file()) continue;
    files.emplace("/" + fs::relative(entry.path(), *dir).generic_string(), entry.path());
  }
  if (files.empty()) fail("no files under " + dir->string());

  std::ostringstream out;
  out << "// Generated by embed_files from the frontend folder; do not edit.\n"
      << "#include \"embedded_table.hpp\"\n\n"
      << "namespace " << ns << " {\nnamespace {\n"
      << "using tarnwick::config::EmbeddedEntry;\nusing tarnwick::config::EmbeddedTable;\n"
      << "using tarnwick::config::PageHash;\n";
  std::vector<std::string> entries, script_hashes, page_hashes;
  std::size_t index = 0;
  for (const auto& [key, path] : files) {
    const Bytes data = read_file(path);
    const std::string ext = lower(path.extension().string());
    const bool text = ext == ".html" || ext == ".js" || ext == ".css" || ext == ".svg" ||
                      ext == ".json" || ext == ".txt";
    const std::string name = "file_" + std::to_string(index++);
    write_array(out, name, brotli(data, text));
    entries.push_back("{" + quote(key) + ", " + name + ", sizeof " + name + ", " +
                      std::to_string(data.size()) + "}");
    const std::string_view view(reinterpret_cast<const char*>(data.data()), data.size());
    if (ext == ".js") script_hashes.push_back(quote(hash_source(view)));
    if (ext == ".html") {
      for (const std::string& block : inline_blocks(view)) {
        page_hashes.push_back("{" + quote(key) + ", " + quote(hash_source(block)) + "}");
      }
    }
  }
  std::uint32_t icon_width = 0, icon_height = 0;
  Bytes icon_rgba;
  if (icon) icon_rgba = decode_png(read_file(*icon), icon_width, icon_height);
  write_array(out, "icon_rgba", icon_rgba);

  auto list = [&](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "\n    " + item + ",";
    return text;
  };
  const std::string empty_page_hash = "{nullptr, nullptr}";
  out << "const EmbeddedEntry entries[] = {" << list(entries) << "\n};\n"
      << "const char* const script_hashes[] = {" << list(script_hashes) << "\n    nullptr,\n};\n"
      << "const PageHash page_hashes[] = {" << list(page_hashes) << "\n    " << empty_page_hash
      << ",\n};\n"
      << "}  // namespace\n\n"
      << "extern const tarnwick::config::EmbeddedTable table;\n"
      << "const tarnwick::config::EmbeddedTable table = {\n"
      << "    std::span<const EmbeddedEntry>(entries, " << entries.size() << "),\n"
      << "    std::span<const char* const>(script_hashes, " << script_hashes.size() << "),\n"
      << "    std::span<const PageHash>(page_hashes, " << page_hashes.size() << "),\n"
      << "    std::span<const unsigned char>(icon_rgba, " << icon_rgba.size() << "),\n"
      << "    " << icon_width << ", " << icon_height << ",\n};\n\n"
      << "}  // namespace " << ns << "\n";

  // Rewrite only on change so that an unchanged folder does not rebuild its dependants.
  const std::string text = out.str();
  if (fs::exists(*out_path)) {
    const Bytes old = read_file(*out_path);
    if (std::string(old.begin(), old.end()) == text) return 0;
  }
  std::ofstream file(*out_path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) fail("cannot write " + out_path->string());
  return 0;
}
