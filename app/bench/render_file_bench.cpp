// render_file_to_html: a cache hit on a 1 MB Markdown file, and a miss on a 1 MB README-like
// file with fenced code in four languages, first with the grammars still to compile and then
// with them compiled. Peers in the same run: reading the file whole, and the cmark-gfm command
// (no highlighting) on the same document.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <platform/app.hpp>
#include <platform/headless.hpp>

#include "app_state.hpp"
#include "render_cache.hpp"
#include "render_commands.hpp"

// The process environment, passed to posix_spawnp so that cmark-gfm runs with the same variables
// as the benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;

// README-like prose: headings, paragraphs with inline markup, lists, a table.
std::string prose_block(int n) {
  // Each call yields one section numbered n: a heading, a paragraph with emphasis, strong text,
  // inline code and a link, a three-item list and a two-row table; n goes into the heading, the
  // link and the table, so no two blocks are identical.
  std::ostringstream out;
  out << "## Section " << n << "\n\n"
      << "Tarnwick renders *emphasis*, **strong text**, `inline code` and [links](https://example.com/" << n
      << ") in ordinary paragraphs that run on for a while, as documentation tends to do.\n\n"
      << "- first item with some words\n- second item with `code`\n- third item\n\n"
      << "| key | value |\n|-----|-------|\n| a | " << n << " |\n| b | text |\n\n";
  return out.str();
}

// Picks one of four fixed fences by n modulo 4 (rust, python, javascript, json), so 20 fences
// numbered 0 to 19 give five of each language.
std::string fence(int n) {
  switch (n % 4) {
    case 0:
      return "```rust\nfn main() {\n    let v: Vec<u32> = (0..10).map(|x| x * 2).collect();\n"
             "    println!(\"{:?}\", v);\n}\n```\n\n";
    case 1:
      return "```python\ndef fib(n):\n    a, b = 0, 1\n    for _ in range(n):\n        a, b = b, a + b\n"
             "    return a  # done\n```\n\n";
    case 2:
      return "```javascript\nconst xs = [1, 2, 3].map((x) => x * 2);\nconsole.log(`doubled: ${xs}`);\n"
             "class A { constructor() { this.n = 42; } }\n```\n\n";
    default:
      return "```json\n{\"name\": \"tarnwick\", \"version\": \"1.4.2\", \"list\": [1, 2.5, true, null]}\n```\n\n";
  }
}

// Builds prose of at least `bytes` bytes and then inserts `fences` fences into it; with 0 fences
// the loop never runs and the prose comes back whole.
std::string make_document(std::size_t bytes, int fences) {
  std::string doc = "# Project\n\n";
  int blocks = 0;
  while (doc.size() < bytes) doc += prose_block(blocks++);
  // Spread the fences evenly through the prose.
  std::string out;
  std::size_t step = doc.size() / static_cast<std::size_t>(fences + 1);
  std::size_t pos = 0;
  for (int i = 0; i < fences; ++i) {
    // Cutting at a blank line keeps a fence between blocks, so it never splits a paragraph, list
    // or table.
    std::size_t cut = doc.find("\n\n", pos + step);
    // When no blank line is left past pos + step, the document gets fewer fences than asked; the
    // remaining prose is still appended below.
    if (cut == std::string::npos) break;
    // Copies up to and including the blank line, so the fence starts a block of its own.
    out.append(doc, pos, cut + 2 - pos);
    out += fence(i);
    pos = cut + 2;
  }
  out.append(doc, pos);
  return out;
}

// State shared by every benchmark: a temporary folder, the two documents written into it and one
// application over a headless backend. The render cache lives in this one app, so hits and misses
// depend on the order in which the benchmarks run.
struct Fixture {
  // The process id in the name keeps runs that happen at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(::getpid()));
  std::shared_ptr<platform::HeadlessBackend> backend = std::make_shared<platform::HeadlessBackend>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::optional<platform::App> app;
  std::string plain_md;   // 1 MB without fences
  std::string fenced_md;  // 1 MB with 20 fences in 4 languages

  Fixture() {
    fs::create_directories(dir);
    plain_md = write("plain.md", make_document(1 << 20, 0));
    fenced_md = write("fenced.md", make_document(1 << 20, 20));
    platform::AppBuilder builder(backend);
    builder.manage(state);
    platform::AppContext context;
    context.identifier = "tarnwick.bench";
    context.data_dir = dir / "data";
    app.emplace(std::move(builder.build(std::move(context)).value()));
  }
  // The app is reset before the folder is removed, because its data folder lies inside it.
  ~Fixture() {
    app.reset();
    fs::remove_all(dir);
  }
  // Returns the full path, which the benchmarks use both to render and as the key for
  // invalidate_render_cache.
  std::string write(const std::string& name, const std::string& text) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  CommandResult render(const std::string& path) {
    // Drives the asynchronous render to completion on the app's runtime with the "light" theme;
    // the benchmarks then check the CommandResult's own error.
    return app->handle().runtime().block_on(render_file_to_html(app->handle(), path, "light")).value();
  }
};

Fixture& fixture() {
  // Built on first use, so the first benchmark that runs pays for writing the documents and
  // building the app.
  static Fixture f;
  return f;
}

// Registered first so that it meets the grammars before anything has compiled them.
void BM_MissFirstRenderCompilesGrammars(benchmark::State& state) {
  // Registered with one iteration, because after the first rendering the grammars are already
  // compiled.
  auto& f = fixture();
  for (auto _ : state) {
    auto html = f.render(f.fenced_md);
    if (!html) state.SkipWithError(html.error().c_str());
    // Dropping the cached result makes the next rendering, here or in the next benchmark, a miss
    // again.
    invalidate_render_cache(f.app->handle(), f.fenced_md);
  }
}
BENCHMARK(BM_MissFirstRenderCompilesGrammars)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MissGrammarsCompiled(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto html = f.render(f.fenced_md);
    if (!html) state.SkipWithError(html.error().c_str());
    invalidate_render_cache(f.app->handle(), f.fenced_md);
  }
}
BENCHMARK(BM_MissGrammarsCompiled)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PeerCmarkGfmCommand(benchmark::State& state) {
  auto& f = fixture();
  // Enables tables, strikethrough and task lists; the path points into f.fenced_md, which lives as
  // long as the fixture.
  char* argv[] = {const_cast<char*>("cmark-gfm"), const_cast<char*>("-e"), const_cast<char*>("table"),
                  const_cast<char*>("-e"), const_cast<char*>("strikethrough"), const_cast<char*>("-e"),
                  const_cast<char*>("tasklist"), f.fenced_md.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to /dev/null, so terminal writes are not timed.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    // posix_spawnp searches PATH; if the command cannot be started, the benchmark stops with an
    // error.
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cmark-gfm is not installed");
      break;
    }
    int status = 0;
    // Waiting inside the loop makes each iteration time the whole process lifetime.
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_PeerCmarkGfmCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CacheHit(benchmark::State& state) {
  auto& f = fixture();
  // This untimed first rendering fills the cache, so every timed call is a hit.
  if (!f.render(f.plain_md)) state.SkipWithError("first rendering failed");
  for (auto _ : state) benchmark::DoNotOptimize(f.render(f.plain_md));
}
BENCHMARK(BM_CacheHit)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A lower bound for a cache hit: reading the same 1 MB file whole, sized by file_size.
void BM_PeerReadWholeFile(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::ifstream in(f.plain_md, std::ios::binary);
    std::string text(fs::file_size(f.plain_md), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PeerReadWholeFile)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
