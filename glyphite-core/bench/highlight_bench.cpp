// Highlighting throughput and first-use cost. Run through highlight_compare.mjs, which makes
// the inputs and measures shiki and batcat on the same files in the same run.
//
//   glyphite_highlight_bench [benchmark flags]      files from $HIGHLIGHT_BENCH_INPUTS (name.token)
//   glyphite_highlight_bench --first-use FILE TOKEN  first use of the set + one block, in this process
//   glyphite_highlight_bench --once FILE TOKEN       one block, with time, work and peak memory
//   glyphite_highlight_bench --run OUT COMMAND ...   a child's wall time and peak memory; its output to OUT
//   glyphite_highlight_bench --html FILE TOKEN       the whole job as a program: the block's HTML to stdout
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "glyphite/highlight.hpp"
#include "glyphite/markdown.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Read in one piece into a string of the file's size, as a program that shows a file would;
// a string stream copies the text twice and grows as it goes.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int first_use(const std::string& path, const std::string& token) {
  std::string code = read_file(path);
  auto start = Clock::now();
  const auto& set = glyphite::load_syntax_set();
  const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, token);
  if (!grammar) return 2;
  std::string html = glyphite::highlight_block(*grammar, set, token, code);
  double elapsed = ms_since(start);
  std::printf("{\"ms\": %.3f, \"bytes\": %zu, \"maxrss_kb\": %ld}\n", elapsed, html.size(), peak_rss_kb());
  return 0;
}

int once(const std::string& path, const std::string& token) {
  std::string code = read_file(path);
  const auto& set = glyphite::load_syntax_set();
  const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, token);
  if (!grammar) return 2;
  auto start = Clock::now();
  glyphite::HighlightedBlock block =
      glyphite::highlight_block_with_allowance(*grammar, set, token, code, glyphite::HighlightBudget::kDocumentWork);
  double elapsed = ms_since(start);
  std::printf("{\"ms\": %.3f, \"bytes\": %zu, \"work\": %llu, \"work_per_byte\": %.2f, \"maxrss_kb\": %ld}\n",
              elapsed, block.html.size(), static_cast<unsigned long long>(block.work),
              code.empty() ? 0.0 : static_cast<double>(block.work) / static_cast<double>(code.size()), peak_rss_kb());
  return 0;
}

int write_html(const std::string& path, const std::string& token) {
  std::string code = read_file(path);
  const auto& set = glyphite::load_syntax_set();
  const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, token);
  if (!grammar) return 2;
  std::string html = glyphite::highlight_block(*grammar, set, token, code);
  return std::fwrite(html.data(), 1, html.size(), stdout) == html.size() ? 0 : 1;
}

int run_child(const char* output, char** argv) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    if (FILE* out = std::fopen(output, "w")) dup2(fileno(out), STDOUT_FILENO);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double elapsed = ms_since(start);
  std::printf("{\"ms\": %.3f, \"maxrss_kb\": %ld, \"status\": %d}\n", elapsed, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

void register_inputs() {
  const char* dir = std::getenv("HIGHLIGHT_BENCH_INPUTS");
  if (!dir) return;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string token = file.extension().string().substr(1);
    auto code = std::make_shared<std::string>(read_file(file.string()));
    benchmark::RegisterBenchmark(("highlight/" + file.filename().string()).c_str(),
                                 [code, token](benchmark::State& state) {
                                   const auto& set = glyphite::load_syntax_set();
                                   const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, token);
                                   if (!grammar) {
                                     state.SkipWithError("no grammar");
                                     return;
                                   }
                                   for (auto _ : state) {
                                     std::string html = glyphite::highlight_block(*grammar, set, token, *code);
                                     benchmark::DoNotOptimize(html);
                                   }
                                   state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                                           static_cast<int64_t>(code->size()));
                                 })
        ->Unit(benchmark::kMillisecond);
  }
}

// Inputs that once made a small file hang a viewer; each must now render well under a second.
void register_bounded() {
  auto brackets = std::make_shared<std::string>();
  for (int i = 0; i < 100000; ++i) *brackets += "[\n";
  benchmark::RegisterBenchmark("bounded/json 100000 lines of [", [brackets](benchmark::State& state) {
    const auto& set = glyphite::load_syntax_set();
    const glyphite::Grammar* grammar = glyphite::find_grammar_for_token(set, "json");
    for (auto _ : state) benchmark::DoNotOptimize(glyphite::highlight_block(*grammar, set, "json", *brackets));
  })->Unit(benchmark::kMillisecond);

  // Twelve fences, each one JavaScript line of 8000 bytes.
  auto fences = std::make_shared<std::string>();
  for (int f = 0; f < 12; ++f) {
    std::string line;
    for (int i = 0; line.size() < 8000; ++i) line += "a" + std::to_string(i) + "=(b&&c)?[d,{e:f(g)}]:h.i(`j${k}`);";
    *fences += "```js\n" + line + "\n```\n\n";
  }
  benchmark::RegisterBenchmark("bounded/markdown 12 fences of one 8000-byte line", [fences](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown_to_html(*fences));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--first-use") == 0) return first_use(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "--once") == 0) return once(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "--html") == 0) return write_html(argv[2], argv[3]);
  if (argc >= 4 && std::strcmp(argv[1], "--run") == 0) return run_child(argv[2], argv + 3);
  register_inputs();
  register_bounded();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
