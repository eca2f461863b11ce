// A small program on the GTK backend for end-to-end tests: one window on the test page and a
// few host commands. With TARNWICK_BENCH=1 it prints start-up and round-trip figures and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "context.hpp"
#include "platform/app.hpp"
#include "platform/gtk.hpp"

namespace tests::e2e {
// Declared here so main can turn it into the application context with context_for.
extern const tarnwick::config::EmbeddedTable table;
}

namespace {

using platform::JsonValue;

// Milliseconds since TARNWICK_BENCH_START_NS, the wall-clock time at which the caller started
// this process.
double process_age_ms() {
  const char* start = std::getenv("TARNWICK_BENCH_START_NS");
  // Returns -1 when the variable is unset, so benchmark lines print -1.0 rather than failing.
  if (!start) return -1;
  timespec now{};
  // This must be the same wall clock the caller used for its stamp. Epoch nanoseconds exceed 2^53,
  // so the double loses sub-microsecond digits; that does not matter at the 0.1 ms printed.
  // Example: a start of 1.7e18 and a now of 1.7e18 + 250e6 give 250.0 ms.
  clock_gettime(CLOCK_REALTIME, &now);
  const double now_ns = double(now.tv_sec) * 1e9 + double(now.tv_nsec);
  return (now_ns - std::strtod(start, nullptr)) / 1e6;
}

}  // namespace

int main() {
  // Only the exact text "1" turns benchmarking on; "true", "yes" or "0" all leave it off.
  const bool bench = std::getenv("TARNWICK_BENCH") && std::string(std::getenv("TARNWICK_BENCH")) == "1";
  if (bench) std::printf("main entered after %.1f ms\n", process_age_ms());
  platform::AppContext context = tarnwick::config::context_for(tests::e2e::table);
  // This overrides the data directory from the table. save_text and the exit-code file read the
  // same variable again themselves.
  if (const char* dir = std::getenv("TARNWICK_E2E_DATA")) context.data_dir = dir;

  platform::AppBuilder builder(platform::make_gtk_backend());
  builder.plugin(platform::OpenerPlugin{tarnwick::config::opener_scope()})
      .plugin(platform::StorePlugin{})
      .plugin(platform::DialogPlugin{});
  // Each recognised command resolves or rejects its call once and returns true. Any other name
  // falls through to the final return false, and this handler leaves that call unanswered.
  builder.invoke_handler([bench](platform::CommandCall& call) {
    const std::string& name = call.name();
    if (name == "page_loaded") {
      // The page's page_loaded call is answered before the benchmark script is injected, and the
      // result of eval_script is discarded.
      call.resolve(JsonValue(nullptr));
      if (bench) {
        std::printf("first page loaded after %.1f ms\n", process_age_ms());
        // Flushing makes this line appear before the round-trip line, even when stdout is a fully
        // buffered pipe.
        std::fflush(stdout);
        (void)call.window().eval_script(R"(
          (async () => {
            // The page clock is coarse, so each sample is a batch of sequential calls.
            const batches = [];
            for (let b = 0; b < 100; ++b) {
              const t = performance.now();
              for (let i = 0; i < 20; ++i) await __TARNWICK__.invoke('noop');
              batches.push((performance.now() - t) / 20);
            }
            batches.sort((a, b) => a - b);
            await __TARNWICK__.invoke('bench_done', {median: batches[50], p90: batches[90]});
          })();)");
      }
      return true;
    }
    if (name == "noop") {
      call.resolve(JsonValue(nullptr));
      return true;
    }
    if (name == "bench_done") {
      auto median = call.optional_value("median");
      auto p90 = call.optional_value("p90");
      // optional_value is checked at two levels, presence and then a non-null value. A figure
      // missing at either level prints as -1.000. The page sends the sorted batch averages at
      // indexes 50 and 90 of 100.
      std::printf("invoke round trip: median %.3f ms, p90 %.3f ms (100 batches of 20 sequential calls)\n",
                  median && *median ? (*median)->get<double>() : -1.0, p90 && *p90 ? (*p90)->get<double>() : -1.0);
      call.resolve(JsonValue(nullptr));
      (void)call.app().request_exit(0);
      return true;
    }
    if (name == "greet") {
      // For {"name":"Ada"} this resolves "Hello, Ada!". A missing or non-text name is rejected
      // with the extractor's own error text.
      auto who = call.text("name");
      if (!who) {
        call.reject_text(who.error());
      } else {
        call.resolve(JsonValue("Hello, " + *who + "!"));
      }
      return true;
    }
    if (name == "save_text") {
      // Writes the text to saved.txt in the data folder and answers after the delay, as a slow
      // disk would; the answer reaches the page only if its window still exists.
      auto content = call.text("content");
      auto delay = call.u32("delayMs");
      if (!content || !delay) {
        // Both fields are required. When both are bad, the content error is the one reported.
        call.reject_text(!content ? content.error() : delay.error());
        return true;
      }
      // With no data directory set, the file goes to the working directory ".".
      const char* dir = std::getenv("TARNWICK_E2E_DATA");
      // The call is moved into a detached thread, so the handler returns at once and the event
      // loop keeps running during the delay. The thread owns copies of the text, the delay and the
      // directory. With delayMs 500 it sleeps 500 ms, truncates saved.txt, writes the text and
      // then resolves.
      std::thread([call = std::move(call), text = *content, ms = *delay, dir = std::string(dir ? dir : ".")]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::ofstream(dir + "/saved.txt", std::ios::binary | std::ios::trunc) << text;
        call.resolve(JsonValue(nullptr));
      }).detach();
      return true;
    }
    if (name == "quit") {
      call.resolve(JsonValue(nullptr));
      call.app().exit(0);
      return true;
    }
    if (name == "open_window") {
      // Another window on the same page, as the menu's New Window makes one.
      static int opened = 0;
      // An empty TARNWICK_E2E_PAGE is treated like an unset one and falls back to index.html.
      const char* page = std::getenv("TARNWICK_E2E_PAGE");
      auto window = platform::WindowBuilder(call.app(), "e2e-more-" + std::to_string(++opened),
                                            page && *page ? page : "index.html")
                        .title("Tarnwick end-to-end, another window")
                        .inner_size(400, 300)
                        .build();
      if (window) call.resolve(JsonValue(nullptr));
      else call.reject_text(window.error());
      return true;
    }
    if (name == "fail_on_purpose") {
      call.reject_text("Failed to do it: on purpose");
      return true;
    }
    if (name == "announce") {
      // The payload is raw JSON text, sent to every window under the event name "announcement".
      auto sent = call.app().emit_to_all("announcement", platform::JsonText{R"({"from":"host","n":3})"});
      if (sent) call.resolve(JsonValue(nullptr));
      else call.reject_text(sent.error());
      return true;
    }
    return false;
  });
  builder.setup([bench](const platform::AppHandle& app) -> std::expected<void, std::string> {
    if (bench) std::printf("event loop started after %.1f ms\n", process_age_ms());
    const char* page = std::getenv("TARNWICK_E2E_PAGE");
    auto window = platform::WindowBuilder(app, "e2e-main", page && *page ? page : "index.html")
                      .title("Tarnwick end-to-end")
                      .inner_size(800, 600)
                      .build();
    if (!window) return std::unexpected("Failed to create window: " + window.error());
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "Failed to build the application: %s\n", app.error().c_str());
    // The program returns 101 without ever running the event loop.
    return 101;
  }
  const int code = app->run();
  // Tests that end the program read how it ended from here.
  if (const char* dir = std::getenv("TARNWICK_E2E_DATA")) std::ofstream(std::string(dir) + "/exit-code") << code << "\n";
  return code;
}
