// Markdown rendering against the cmark-gfm command on the same generated document, and the
// cost of each stage with fenced code in five languages.
//
//   glyphite_markdown_bench [benchmark flags]    the in-process figures
//   glyphite_markdown_bench --html FILE          the whole job as a program: FILE's HTML to stdout
//   glyphite_markdown_bench --run OUT COMMAND... a child's wall time and peak memory; its output to OUT
#include <glyphite/highlight.hpp>
#include <glyphite/markdown.hpp>

#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../src/markdown/html_writer.hpp"
#include "../src/markdown/markdown_filter.hpp"
#include "../src/markdown/markdown_parser.hpp"
#include "../src/markdown/url_pass.hpp"

// Passed to posix_spawnp so the spawned command inherits this process's environment.
extern char** environ;

namespace {

// 5 MiB, 5242880 bytes. The generator stops once it reaches this size and reserves 4096 bytes more
// to absorb the final block.
constexpr std::size_t document_size = 5 * 1024 * 1024;

// An xorshift generator. Each instance starts from the same nonzero seed, so every make_document
// call with the same flags builds the same text.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Returns a value from 0 to n-1 by modulo, so n must not be zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// 25 words. Table rows also index this array directly with the row number, from 0 to 4.
const char* const words[] = {"render", "viewer", "markdown", "window", "theme", "editor", "table", "file",
                             "scroll", "watch", "block", "quote", "list", "item", "code", "link", "image",
                             "footnote", "strike", "task", "fast", "desktop", "page", "style", "grammar"};

std::string sentence(Random& random) {
  std::string out;
  // From 8 to 19 words per sentence.
  const std::size_t count = 8 + random.below(12);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    const std::string word = words[random.below(std::size(words))];
    // Each of cases 0 to 6 has a 1-in-24 chance, and the remaining 17 in 24 leave the word plain.
    // The cases are, in order: emphasis, strong, a code span, an absolute link, strikethrough, a
    // relative .md link, and an ampersand with angle brackets.
    switch (random.below(24)) {
      case 0: out += "*" + word + "*"; break;
      case 1: out += "**" + word + "**"; break;
      case 2: out += "`" + word + "()`"; break;
      case 3: out += "[" + word + "](https://example.com/" + word + ")"; break;
      case 4: out += "~~" + word + "~~"; break;
      case 5: out += "[" + word + "](other/" + word + ".md)"; break;
      case 6: out += word + " & <" + word + ">"; break;
      default: out += word;
    }
  }
  // Every sentence ends with a period.
  return out + ".";
}

// Pairs of {info-string language, code body}. Each body ends with a newline, so the closing ```
// sits on a line of its own.
const char* const fences[][2] = {
    {"python", "def render(path):\n    with open(path) as f:\n        return f.read().upper()  # done\n"},
    {"javascript", "function render(path) {\n  const text = load(path);\n  return text.split('\\n').length;\n}\n"},
    {"rust", "fn render(path: &str) -> Result<String, Error> {\n    let text = std::fs::read_to_string(path)?;\n    Ok(text)\n}\n"},
    {"json", "{\n  \"theme\": \"dark\",\n  \"window_width\": 900,\n  \"items\": [1, 2.5, true, null]\n}\n"},
    {"yaml", "theme: dark\nwindow:\n  width: 900\n  height: 800\nitems:\n  - one\n  - \"two\"\n"},
};

// Headings, paragraphs, lists, task lists, quotes, tables and footnotes; with `with_fences`,
// one fenced block every 40 lines, cycling through five languages.
std::string make_document(bool with_fences, bool known_languages = true) {
  Random random;
  std::string out;
  out.reserve(document_size + 4096);
  std::size_t lines = 0;
  std::size_t footnote = 0;
  std::size_t fence = 0;
  // Appends one line. After every 40th line counted here, it also appends a fenced block with
  // blank lines around it. The language cycles through the five entries; when known_languages is
  // false it is prefixed, giving for example "unknown-python".
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
    ++lines;
    if (with_fences && lines % 40 == 0) {
      const std::string language = std::string(known_languages ? "" : "unknown-") + fences[fence % 5][0];
      out += "\n```" + language + "\n" + fences[fence % 5][1] + "```\n\n";
      ++fence;
    }
  };
  // Whole blocks are added until the size limit is reached, so the document ends on a complete
  // block, slightly over document_size.
  while (out.size() < document_size) {
    // Eight outcomes. Cases 6 and 7 both fall to the default two-sentence paragraph, so paragraphs
    // come up twice as often as each other kind.
    switch (random.below(8)) {
      case 0: line("## " + sentence(random)); line(""); break;
      case 1:
        for (std::size_t i = 0, n = 2 + random.below(4); i < n; ++i) line("- " + sentence(random));
        line("");
        break;
      case 2:
        // Task items alternate unchecked and checked: i = 0 gives "- [ ]" and i = 1 gives "- [x]".
        for (std::size_t i = 0, n = 2 + random.below(3); i < n; ++i) line(std::string("- [") + (i % 2 ? "x" : " ") + "] " + sentence(random));
        line("");
        break;
      case 3: line("> " + sentence(random)); line("> " + sentence(random)); line(""); break;
      case 4:
        line("| name | value | note |");
        line("|:-----|------:|:----:|");
        // Between 2 and 5 rows. The first column takes words[i] and the second i × 7, so the third
        // row reads "| markdown | 14 | …".
        for (std::size_t i = 0, n = 2 + random.below(4); i < n; ++i) line("| " + std::string(words[i]) + " | " + std::to_string(i * 7) + " | " + words[random.below(std::size(words))] + " |");
        line("");
        break;
      case 5: {
        // Labels n1, n2, … grow with each use, so every reference gets its own definition two
        // lines below.
        const std::string label = "n" + std::to_string(++footnote);
        line(sentence(random) + "[^" + label + "]");
        line("");
        line("[^" + label + "]: " + sentence(random));
        line("");
        break;
      }
      default: line(sentence(random)); line(sentence(random)); line(""); break;
    }
  }
  return out;
}

// The document without fences: the file named by $MARKDOWN_BENCH_INPUT when set (scripts/bench
// makes one from Markdown files on the machine), else a generated one.
std::string plain_document() {
  // An unset or empty variable selects the generated document. A path that cannot be opened leaves
  // the text empty.
  const char* input = std::getenv("MARKDOWN_BENCH_INPUT");
  if (!input || !*input) return make_document(false);
  std::string text;
  if (FILE* in = std::fopen(input, "rb")) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    std::fclose(in);
  }
  return text;
}

// Both statics are built on the first call, whichever one is asked for.
const std::string& document(bool with_fences) {
  static const std::string plain = plain_document();
  static const std::string fenced = make_document(true);
  return with_fences ? fenced : plain;
}

std::string write_temporary(const std::string& text, const char* name) {
  // $TMPDIR, or /tmp when it is unset, joined with a fixed name. An existing file of that name is
  // overwritten.
  const std::string path = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void BM_markdown_to_html(benchmark::State& state) {
  const std::string& text = document(false);
  // The whole public pipeline on each iteration: parse, filter, highlight, write and URL pass.
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown_to_html(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Runs the cmark-gfm command over `text` once per iteration, its output thrown away.
void run_cmark_gfm_command(benchmark::State& state, const std::string& text, const char* name) {
  // The input is written to disk once, before timing. The command reads it by path, and its stdout
  // is opened on /dev/null so that printing HTML adds nothing.
  const std::string path = write_temporary(text, name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The same three extensions that the in-process library runs attach.
  std::vector<std::string> arguments = {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", path};
  std::vector<char*> argv;
  // The pointers refer into `arguments`, which stays alive and unchanged for the whole function.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  double child_cpu_seconds = 0;
  long child_peak_kib = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    // A nonzero return from posix_spawnp marks the run as failed and leaves the loop. The reporter
    // then skips it when computing ratios.
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cmark-gfm is not installed (scripts/bench installs it)");
      break;
    }
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and fills in its resource usage. CPU time is the sum of user and
    // system time.
    wait4(pid, &status, 0, &usage);
    child_cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // ru_maxrss is taken as KiB, the Linux unit, and the largest value over all iterations is
    // kept.
    child_peak_kib = std::max(child_peak_kib, usage.ru_maxrss);
  }
  // The command's own CPU time, since the benchmark's CPU column shows only this process.
  state.counters["child_cpu_ms"] = benchmark::Counter(child_cpu_seconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["child_peak_MiB"] = static_cast<double>(child_peak_kib) / 1024.0;
  posix_spawn_file_actions_destroy(&actions);
  // The temporary input is removed after timing.
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_cmark_gfm_command(benchmark::State& state) {
  run_cmark_gfm_command(state, document(false), "tarnwick-markdown-bench.md");
}

// Small inputs on which older parser releases take seconds: a 1000-column table with short
// rows, a run of "![[]()", and a long run of links and emphasis. The peers: the release built
// into the library with its own renderer, and the system's cmark-gfm command, an older release.
const std::string& pathological(std::int64_t which) {
  // The three inputs are built on first use and chosen by state.range(0), so `which` must be 0, 1
  // or 2.
  static const std::string inputs[3] = {
      [] {
        // The header and delimiter rows each have 1000 cells. "|" plus 1000 × "c|" makes 2001
        // characters per row, followed by 3000 one-character body lines.
        std::string header = "|";
        std::string delimiter = "|";
        for (int i = 0; i < 1000; ++i) {
          header += "c|";
          delimiter += "-|";
        }
        std::string out = header + "\n" + delimiter + "\n";
        for (int i = 0; i < 3000; ++i) out += "x\n";
        return out;
      }(),
      [] {
        std::string out;
        // 40000 repetitions of a 6-byte pattern, 240000 bytes on a single line.
        for (int i = 0; i < 40000; ++i) out += "![[]()";
        return out;
      }(),
      [] {
        std::string out;
        // 40000 × … no: 30000 repetitions of an 11-byte group, 330000 bytes on a single line.
        for (int i = 0; i < 30000; ++i) out += "[e](f) *b* ";
        return out;
      }(),
  };
  return inputs[which];
}

void BM_pathological_markdown_to_html(benchmark::State& state) {
  const std::string& text = pathological(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown_to_html(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_pathological_cmark_gfm_command(benchmark::State& state) {
  run_cmark_gfm_command(state, pathological(state.range(0)), "tarnwick-pathological-bench.md");
}

// The same library in this process, parse plus its own HTML renderer: the peer without
// process start, file reading and a fresh address space.
void run_cmark_gfm_library(benchmark::State& state, const std::string& text) {
  // The core extensions must be registered before cmark_find_syntax_extension can return them by
  // name.
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    // A fresh parser on each iteration, so no parse state carries over between runs. Footnotes are
    // enabled as a parser option, and the three extensions are attached by name.
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
      cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* root = cmark_parser_finish(parser);
    // Rendering is given the parser's extension list so that table, strikethrough and task nodes
    // are written. The HTML is released with free, and the tree is freed before the parser.
    char* html = cmark_render_html(root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    std::free(html);
    cmark_node_free(root);
    cmark_parser_free(parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_cmark_gfm_library(benchmark::State& state) { run_cmark_gfm_library(state, document(false)); }

void BM_pathological_cmark_gfm_library(benchmark::State& state) {
  run_cmark_gfm_library(state, pathological(state.range(0)));
}

// An adapter whose address is handed to MarkdownFilter so it can obtain the grammar set.
const glyphite::SyntaxSet& syntax_set() { return glyphite::load_syntax_set(); }

// The stages of one rendering without fences: the parse alone (ours, and the library's with
// the same options), then the walk through the filter into the writer, then the URL pass.
void BM_plain_stage_parse(benchmark::State& state) {
  for (auto _ : state) {
    // Constructing the document performs the parse. Passing its address to DoNotOptimize keeps the
    // work from being discarded.
    glyphite::markdown::ParsedDocument parsed(document(false));
    benchmark::DoNotOptimize(&parsed);
  }
}

// The same setup as run_cmark_gfm_library, but without rendering, so it lines up with
// BM_plain_stage_parse.
void BM_plain_stage_cmark_gfm_library_parse(benchmark::State& state) {
  cmark_gfm_core_extensions_ensure_registered();
  const std::string& text = document(false);
  for (auto _ : state) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
      cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* root = cmark_parser_finish(parser);
    benchmark::DoNotOptimize(root);
    cmark_node_free(root);
    cmark_parser_free(parser);
  }
}

void BM_plain_stage_walk_filter_write(benchmark::State& state) {
  // Parsed once outside the loop, so each iteration times only the walk through the filter into
  // the writer.
  const glyphite::markdown::ParsedDocument parsed(document(false));
  for (auto _ : state) {
    std::string html;
    // Reserving 1.5× the input size (7.5 MiB for a 5 MiB document) keeps most reallocation out of
    // the timed region.
    html.reserve(document(false).size() + document(false).size() / 2);
    glyphite::markdown::HtmlWriter writer(html);
    glyphite::markdown::MarkdownFilter filter(writer, &syntax_set);
    parsed.walk(filter);
    benchmark::DoNotOptimize(html);
  }
}

void BM_plain_stage_url_pass(benchmark::State& state) {
  const glyphite::markdown::ParsedDocument parsed(document(false));
  // The HTML is produced once before timing. The loop measures apply_url_pass alone on that text.
  std::string html;
  glyphite::markdown::HtmlWriter writer(html);
  glyphite::markdown::MarkdownFilter filter(writer, &syntax_set);
  parsed.walk(filter);
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown::apply_url_pass(html));
}

void BM_fenced_markdown_to_html(benchmark::State& state) {
  const std::string& text = document(true);
  glyphite::load_syntax_set();  // built once per process; not part of a rendering
  glyphite::markdown_to_html(text);  // grammars compile on first use
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown_to_html(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The stages of one fenced rendering, each timed on its own.
void BM_fenced_stage_parse(benchmark::State& state) {
  for (auto _ : state) {
    glyphite::markdown::ParsedDocument parsed(document(true));
    benchmark::DoNotOptimize(&parsed);
  }
}

void BM_fenced_stage_filter_and_highlight(benchmark::State& state) {
  const glyphite::markdown::ParsedDocument parsed(document(true));
  // Filtering, including highlighting of the fenced blocks, produces events without writing HTML,
  // so this stage is timed apart from BM_fenced_stage_write.
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown::filter_document(parsed, &syntax_set));
}

// The same fences in languages without a grammar: the filter without the highlighter.
void BM_fenced_stage_filter_unknown_languages(benchmark::State& state) {
  // Same layout and the same fence bodies, but with "unknown-" languages. The gap to
  // BM_fenced_stage_filter_and_highlight approximates the cost of highlighting.
  static const std::string unknown = make_document(true, false);
  const glyphite::markdown::ParsedDocument parsed(unknown);
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown::filter_document(parsed, &syntax_set));
}

void BM_fenced_stage_write(benchmark::State& state) {
  const glyphite::markdown::ParsedDocument parsed(document(true));
  // The events are produced once, so the loop times only turning them into HTML.
  const auto events = glyphite::markdown::filter_document(parsed, &syntax_set);
  for (auto _ : state) {
    std::string html;
    glyphite::markdown::render_events_to_html(html, events);
    benchmark::DoNotOptimize(html);
  }
}

void BM_fenced_stage_url_pass(benchmark::State& state) {
  const glyphite::markdown::ParsedDocument parsed(document(true));
  const auto events = glyphite::markdown::filter_document(parsed, &syntax_set);
  std::string html;
  glyphite::markdown::render_events_to_html(html, events);
  for (auto _ : state) benchmark::DoNotOptimize(glyphite::markdown::apply_url_pass(html));
}

// Real time is the measure because the command cases spend their time in a child process. Each
// case runs for at least 2 seconds.
BENCHMARK(BM_markdown_to_html)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_cmark_gfm_command)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_cmark_gfm_library)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_plain_stage_parse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_plain_stage_cmark_gfm_library_parse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_plain_stage_walk_filter_write)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_plain_stage_url_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_markdown_to_html)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_stage_parse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_stage_filter_and_highlight)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_stage_filter_unknown_languages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_stage_write)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_fenced_stage_url_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// 0: wide table, 1: brackets, 2: links and emphasis. The peer takes seconds: one run each.
BENCHMARK(BM_pathological_markdown_to_html)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_pathological_cmark_gfm_library)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// A single iteration, because each command run on these inputs can take seconds.
BENCHMARK(BM_pathological_cmark_gfm_command)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Prints the usual table, then the ratios the targets are stated in.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // OO_Tabular prints counters such as child_cpu_ms as table columns.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  // After the normal table, each successful run is recorded under "function/args", for example
  // "BM_pathological_markdown_to_html/1". Its CPU figure is the child's child_cpu_ms when present
  // and the process's own otherwise. Both are in milliseconds, the unit every case uses.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      times_[name] = run.GetAdjustedRealTime();
      const auto child = run.counters.find("child_cpu_ms");
      cpu_[name] = child != run.counters.end() ? child->second.value : run.GetAdjustedCPUTime();
    }
  }
  // Each ratio line prints a/b only when both runs were recorded and b is positive. For example,
  // 120 ms against 80 ms prints "1.50x of".
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* a, const char* b) {
      if (times_.contains(a) && times_.contains(b) && times_[b] > 0) {
        std::printf("%-40s %.2fx of %s\n", a, times_[a] / times_[b], b);
      }
    };
    std::printf("\n");
    ratio("BM_markdown_to_html", "BM_cmark_gfm_command");
    // If the command run is missing, operator[] reads 0 and the check skips the line.
    if (cpu_.contains("BM_markdown_to_html") && cpu_["BM_cmark_gfm_command"] > 0) {
      std::printf("%-40s %.2fx of the command's CPU time\n", "BM_markdown_to_html (CPU)",
                  cpu_["BM_markdown_to_html"] / cpu_["BM_cmark_gfm_command"]);
    }
    ratio("BM_markdown_to_html", "BM_cmark_gfm_library");
    for (const char* stage : {"BM_plain_stage_parse", "BM_plain_stage_cmark_gfm_library_parse",
                              "BM_plain_stage_walk_filter_write", "BM_plain_stage_url_pass"}) {
      ratio(stage, "BM_markdown_to_html");
    }
    ratio("BM_fenced_markdown_to_html", "BM_markdown_to_html");
    for (const char* stage : {"BM_fenced_stage_parse", "BM_fenced_stage_filter_and_highlight",
                              "BM_fenced_stage_filter_unknown_languages", "BM_fenced_stage_write",
                              "BM_fenced_stage_url_pass"}) {
      ratio(stage, "BM_fenced_markdown_to_html");
    }
    // Each pathological input is compared with both peers on the same argument suffix.
    for (const char* input : {"/0", "/1", "/2"}) {
      for (const char* peer : {"BM_pathological_cmark_gfm_library", "BM_pathological_cmark_gfm_command"}) {
        ratio((std::string("BM_pathological_markdown_to_html") + input).c_str(), (std::string(peer) + input).c_str());
      }
    }
  }

 private:
  // Keyed by run name, so a later run with the same name replaces the earlier value.
  std::map<std::string, double> times_;
  std::map<std::string, double> cpu_;
};

// Reads the file whole into room made from its size, as the host's render worker does, and
// writes its HTML to stdout.
int write_html(const char* path) {
  // Returns 2 when the file cannot be opened or read, 1 when stdout takes fewer bytes than the
  // HTML, and 0 otherwise.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  std::string text;
  struct stat st {};
  // A failed fstat or a zero size skips the reservation, and the text grows chunk by chunk
  // instead.
  if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  // read returned -1 rather than 0, so the loop stopped on an error, not at end of file.
  if (n < 0) return 2;
  const std::string html = glyphite::markdown_to_html(text);
  return std::fwrite(html.data(), 1, html.size(), stdout) == html.size() ? 0 : 1;
}

// Runs a command with its output in `output`; prints its wall time, processor time (user and
// system) and peak resident size.
int run_child(const char* output, char** argv) {
  // The clock starts before fork, so wall time covers process creation, exec, the child's whole
  // run and its reaping.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    // The child truncates or creates the output file. If open fails, stdout stays the inherited
    // one.
    const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
    // execvp returns only on failure. _exit(127) then ends the child without running exit handlers
    // or flushing stdio buffers copied from the parent.
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Seconds × 1000 plus microseconds / 1000. For 1 s of user time, 0 s of system time and 250000
  // µs, that gives 1250 ms.
  const double cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  // One JSON line. status is the child's exit code, or -1 when it did not exit normally, for
  // example when killed by a signal.
  std::printf("{\"ms\": %.3f, \"cpu_ms\": %.3f, \"maxrss_kb\": %ld, \"status\": %d}\n", ms, cpu_ms,
              usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --html needs exactly one path. --run needs an output path and at least one command word, and
  // argv + 3 stays null-terminated as main's argv is.
  if (argc == 3 && std::strcmp(argv[1], "--html") == 0) return write_html(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "--run") == 0) return run_child(argv[2], argv + 3);
  benchmark::Initialize(&argc, argv);
  // Calling document() here builds both documents before any benchmark starts, so their generation
  // never falls inside a timing.
  std::printf("documents: %zu bytes without fences, %zu bytes with fences\n", document(false).size(),
              document(true).size());
  RatioReporter reporter;
  // The reporter prints the usual table, then the ratio lines at the end.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
