// JSON and YAML rendering benchmarks.
//
//   glyphite_json_bench                       Google Benchmark cases on generated inputs
//   glyphite_json_bench generate BYTES FILE   writes a generated JSON document of about BYTES
//   glyphite_json_bench pretty FILE           reads FILE and writes it pretty-printed to stdout
//                                             (reformat_json_pretty, the path the viewer and
//                                             the editor take)
//   glyphite_json_bench pretty-tree FILE      the same through parse_json_value and
//                                             write_json_pretty (the nlohmann value tree)
//
// The last three serve json_vs_jq.sh, which compares reading + pretty-writing with jq.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <tarnwick/json.hpp>
#include "glyphite/render.hpp"
#include "glyphite/yaml.hpp"

namespace {

// Records of mixed shape: strings with escapes and non-ASCII text, integers, doubles,
// booleans, nulls, nested objects and arrays. Deterministic, so runs compare.
std::string generate_json(std::size_t target_bytes) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "caf\\u00e9", "naïve", "zeta",
                                       "quote\\\"d", "tab\\there", "ünïcödé", "path\\/to", "lorem", "ipsum"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::string out = "[\n";
  // Records are appended until the text reaches target_bytes, so the result overshoots by at most
  // one record plus the closing "\n]\n". For 4 MiB the loop stops with the first record that takes
  // the size to 4194304 bytes or more.
  for (std::size_t id = 0; out.size() < target_bytes; ++id) {
    if (id) out += ",\n";
    out += "{\"id\": " + std::to_string(id);
    out += ", \"name\": \"";
    out += kWords[next() % kWordCount];
    out += ' ';
    out += kWords[next() % kWordCount];
    // The score is (next() % 1000000) / 997.0, a double from 0 up to about 1003.0. std::to_string
    // prints it with six decimals, so 997 becomes "1.000000".
    out += "\", \"score\": " + std::to_string(static_cast<double>(next() % 1000000) / 997.0);
    out += ", \"active\": ";
    out += next() % 2 ? "true" : "false";
    out += ", \"parent\": ";
    // When next() % 3 is 1 or 2, a second next() call picks a parent id from 0 to 99999. When it
    // is 0, the parent is null, about one record in three.
    out += next() % 3 ? std::to_string(next() % 100000) : "null";
    out += ", \"tags\": [";
    // Between 0 and 4 tags, so empty arrays appear too.
    const std::size_t tags = next() % 5;
    for (std::size_t t = 0; t < tags; ++t) {
      if (t) out += ", ";
      out += '"';
      out += kWords[next() % kWordCount];
      out += '"';
    }
    // Latitude runs from -90.000 to 89.999, longitude from -180.000 to 179.999, and zoom from 0 to
    // 19. The two closing braces end "geo" and then the record.
    out += "], \"geo\": {\"lat\": " + std::to_string(static_cast<double>(next() % 180000) / 1000.0 - 90.0) +
           ", \"lon\": " + std::to_string(static_cast<double>(next() % 360000) / 1000.0 - 180.0) +
           ", \"zoom\": " + std::to_string(next() % 20) + "}}";
  }
  out += "\n]\n";
  return out;
}

// Generated on the first call only, then shared by every 4 MiB case (4u << 20 = 4194304 bytes), so
// generation stays out of the timings.
const std::string& input_4mb() {
  static const std::string text = generate_json(4u << 20);
  return text;
}

// 50u << 20 = 52428800 bytes, built once on first use like input_4mb.
const std::string& input_50mb() {
  static const std::string text = generate_json(50u << 20);
  return text;
}

void BM_JsonToHtml_4MB(benchmark::State& state) {
  const std::string& text = input_4mb();
  // A tiny render before the loop, so one-time setup is paid outside the timed iterations.
  benchmark::DoNotOptimize(glyphite::json_to_html_with_theme("{}", "light"));  // grammar set loaded once
  for (auto _ : state) {
    auto html = glyphite::json_to_html_with_theme(text, "light");
    benchmark::DoNotOptimize(html);
  }
  // The reported rate counts input bytes, iterations × text.size(), not the size of the HTML
  // produced.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonToHtml_4MB)->Unit(benchmark::kMillisecond);

// The share of BM_JsonToHtml_4MB that is not highlighting.
void BM_JsonReadPretty_4MB(benchmark::State& state) {
  const std::string& text = input_4mb();
  for (auto _ : state) {
    auto value = tarnwick::json::parse_json_value(text);
    auto pretty = tarnwick::json::write_json_pretty(*value);
    benchmark::DoNotOptimize(pretty);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadPretty_4MB)->Unit(benchmark::kMillisecond);

// Text to text, with no value tree between. Compare it with BM_JsonReadPretty_50MB on the same
// input.
void BM_JsonReformat_50MB(benchmark::State& state) {
  const std::string& text = input_50mb();
  for (auto _ : state) {
    auto pretty = tarnwick::json::reformat_json_pretty(text);
    benchmark::DoNotOptimize(pretty);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReformat_50MB)->Unit(benchmark::kMillisecond);

void BM_JsonReadPretty_50MB(benchmark::State& state) {
  const std::string& text = input_50mb();
  for (auto _ : state) {
    auto value = tarnwick::json::parse_json_value(text);
    auto pretty = tarnwick::json::write_json_pretty(*value);
    benchmark::DoNotOptimize(pretty);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadPretty_50MB)->Unit(benchmark::kMillisecond);

// The parse alone. Subtracting this from BM_JsonReadPretty_50MB leaves the cost of writing from
// the tree.
void BM_JsonRead_50MB(benchmark::State& state) {
  const std::string& text = input_50mb();
  for (auto _ : state) {
    auto value = tarnwick::json::parse_json_value(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonRead_50MB)->Unit(benchmark::kMillisecond);

void BM_YamlToHtml_1MB(benchmark::State& state) {
  // JSON is YAML, so the same records serve; they come out in block style.
  static const std::string text = generate_json(1u << 20);
  // Same warm-up idea as the JSON case: a one-line YAML document rendered before timing.
  benchmark::DoNotOptimize(glyphite::yaml_to_html_with_theme("a: 1", "light"));
  for (auto _ : state) {
    auto html = glyphite::yaml_to_html_with_theme(text, "light");
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlToHtml_1MB)->Unit(benchmark::kMillisecond);

// Returns 1 after printing a message when the file cannot be opened or parsing or formatting
// reports an error, and 0 after writing the result.
int pretty_file(const char* path, bool through_tree) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::cerr << "cannot open " << path << "\n";
    return 1;
  }
  std::string text;
  // The size from fseek/ftell is only used to reserve room. If seeking fails, or ftell gives 0 or
  // -1, the text simply grows as chunks arrive.
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long size = std::ftell(in);
    if (size > 0) text.reserve(static_cast<std::size_t>(size));
    std::rewind(in);
  }
  char buffer[1 << 16];
  // Reads in 64 KiB chunks until fread returns 0, which covers both end of file and a read error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  // Holds either the pretty text or the error message, whichever path was taken.
  std::expected<std::string, std::string> pretty;
  if (through_tree) {
    auto value = tarnwick::json::parse_json_value(text);
    if (!value) {
      std::cerr << value.error() << "\n";
      return 1;
    }
    // Swapping with an empty string releases the input's buffer, so while writing only the value
    // tree and the output are held.
    std::string().swap(text);  // like jq, keep only the value while writing
    pretty = tarnwick::json::write_json_pretty(*value);
  } else {
    pretty = tarnwick::json::reformat_json_pretty(text);
  }
  if (!pretty) {
    std::cerr << pretty.error() << "\n";
    return 1;
  }
  std::fwrite(pretty->data(), 1, pretty->size(), stdout);
  // A trailing newline follows the formatted text.
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the mode is empty and control falls through to the benchmarks.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) {
    // std::stoull throws if BYTES is not a number. The temporary stream writes the document and
    // closes the file at the end of the statement.
    std::ofstream(argv[3], std::ios::binary) << generate_json(std::stoull(argv[2]));
    return 0;
  }
  // The modes only apply with exactly one file argument. Any other command line goes to Google
  // Benchmark, which removes the flags it recognises.
  if ((mode == "pretty" || mode == "pretty-tree") && argc == 3) return pretty_file(argv[2], mode == "pretty-tree");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
