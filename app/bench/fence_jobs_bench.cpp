// A 1 MB README with 40 fences of real code, and a document that is one fence of about 1 MB of
// real code, rendered cold (a fresh process, grammars still to compile) with the fences (and the
// long fence's chunks) highlighted on the blocking pool beside one thread doing them all.
// scripts/bench runs both side by side under taskset on all cores and on two.
//
//   app_fence_jobs_bench write FILE ROOT          the document, from the repository at ROOT and this machine
//   app_fence_jobs_bench write-long FILE ROOT LANGUAGE   one long fence: python, javascript or cpp
//   app_fence_jobs_bench render FILE pool|single [warm]  one rendering (after an untimed one with
//                                                 warm); prints its milliseconds
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <platform/runtime.hpp>

#include "pool_jobs.hpp"
#include "render_worker.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files under `dir` with extension `ext`, in name order.
std::vector<fs::path> files_under(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ext) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whole lines of files under `dir` with extension `ext`, in name order, until `size` bytes.
std::string code_from(const fs::path& dir, const std::string& ext, std::size_t size, std::size_t skip) {
  const std::vector<fs::path> files = files_under(dir, ext);
  std::string out;
  for (std::size_t i = skip; i < files.size() && out.size() < size; ++i) {
    std::istringstream lines(read(files[i]));
    for (std::string line; out.size() < size && std::getline(lines, line);) {
      if (line.size() > 300 || line.find("```") != std::string::npos) continue;
      out += line + "\n";
    }
  }
  return out;
}

struct Source {
  const char* language;
  fs::path dir;
  const char* ext;
};

std::vector<Source> sources(const fs::path& root) {
  return {
      {"cpp", root / "glyphite-core/src", ".cpp"},
      {"javascript", root / "node_modules/playwright-core/lib/server", ".js"},
      {"python", "/usr/lib/python3/dist-packages", ".py"},
      {"json", root / "node_modules/tm-grammars/grammars", ".json"},
  };
}

// Whole files under `dir` with extension `ext`, in name order, until `size` bytes: only files
// with no line over 300 bytes and no fence marker, so that the code is as its authors left it.
std::string whole_files_from(const fs::path& dir, const std::string& ext, std::size_t size) {
  const std::vector<fs::path> files = files_under(dir, ext);
  std::string out;
  for (std::size_t i = 0; i < files.size() && out.size() < size; ++i) {
    std::string text = read(files[i]);
    if (text.empty() || text.find("```") != std::string::npos) continue;
    bool short_lines = true;
    std::istringstream lines(text);
    for (std::string line; short_lines && std::getline(lines, line);) short_lines = line.size() <= 300;
    if (!short_lines) continue;
    if (text.back() != '\n') text += '\n';
    out += text;
  }
  return out;
}

int write_long_document(const char* file, const fs::path& root, const std::string& language) {
  for (const Source& s : sources(root)) {
    if (language != s.language) continue;
    // C++ from the system's headers and JavaScript from all the installed packages: the usual
    // folders hold less than 1 MB.
    const fs::path dir = language == "cpp" ? fs::path("/usr/include/c++") : language == "javascript" ? root / "node_modules" : s.dir;
    const std::string code = whole_files_from(dir, language == "cpp" ? "" : s.ext, 1u << 20);
    if (code.size() < (1u << 19)) {
      std::fprintf(stderr, "not enough %s code found under %s\n", s.language, dir.c_str());
      return 1;
    }
    std::ofstream(file, std::ios::binary) << "# One long listing\n\nAll of it in one fence:\n\n```" << s.language
                                          << "\n" << code << "```\n\nThe end.\n";
    return 0;
  }
  std::fprintf(stderr, "no source of %s\n", language.c_str());
  return 2;
}

int write_document(const char* file, const fs::path& root) {
  const std::vector<Source> all = sources(root);
  const Source* sources = all.data();
  std::string doc = "# Project\n\n";
  for (int i = 0; doc.size() < (1u << 20); ++i) {
    const Source& s = sources[i % 4];
    doc += "## Part " + std::to_string(i) + "\n\nSome *prose* with `code`, a [link](https://example.com/" +
           std::to_string(i) + ") and a list:\n\n- one\n- two\n\n";
    if (i < 40) {
      std::string code = code_from(s.dir, s.ext, 15000, static_cast<std::size_t>(i / 4));
      if (code.empty()) code = "no source files found\n";
      doc += std::string("```") + s.language + "\n" + code + "```\n\n";
    } else {
      for (int p = 0; p < 20; ++p) doc += "A paragraph of README text that explains how to build and use the thing.\n";
      doc += "\n";
    }
  }
  std::ofstream(file, std::ios::binary) << doc;
  return 0;
}

unsigned affinity_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

int render(const char* file, bool pool, bool warm) {
  platform::Runtime runtime;
  if (warm && !tarnwick::render_file_worker(file, "light")) return 1;
  auto start = std::chrono::steady_clock::now();
  auto result = runtime.spawn_blocking([&] {
                         const glyphite::JobRunner jobs = tarnwick::blocking_pool_jobs(runtime, tarnwick::default_job_helpers());
                         return tarnwick::render_file_worker(file, "light", pool ? &jobs : nullptr);
                       })
                    .wait();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!result || !*result) return 1;
  std::printf("{\"ms\": %.1f, \"bytes\": %zu, \"cores\": %u}\n", ms, (*result)->size(), affinity_cores());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_document(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "write-long") == 0) return write_long_document(argv[2], argv[3], argv[4]);
  if (argc >= 4 && std::strcmp(argv[1], "render") == 0) {
    return render(argv[2], std::strcmp(argv[3], "pool") == 0, argc == 5 && std::strcmp(argv[4], "warm") == 0);
  }
  std::fprintf(stderr,
               "usage: app_fence_jobs_bench write FILE ROOT | write-long FILE ROOT LANGUAGE | render FILE pool|single\n");
  return 2;
}
