// Tarnwick assembled exactly as the program starts it, with a watch on the command channel:
// prints when the first viewer shows its document (window visible, the document's last heading
// in the page), then the round trip of get_preferences from that page through the dispatcher,
// beside a command answered by the bridge alone, and exits.
//
// Usage: TARNWICK_BENCH_START_NS=$(date +%s%N) program_startup FILE SENTINEL
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <platform/gtk.hpp>

#include "command_line.hpp"
#include "context.hpp"
#include "dispatcher.hpp"
#include "startup.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double process_age_ms() {
  const char* start = std::getenv("TARNWICK_BENCH_START_NS");
  if (!start) return -1;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (double(now.tv_sec) * 1e9 + double(now.tv_nsec) - std::strtod(start, nullptr)) / 1e6;
}

constexpr int kCalls = 1000;

// Arrival times of the sequential calls of one series: the gap between two arrivals is one
// whole round trip (answer to the page, the page's next call, its way to the host).
struct Series {
  std::vector<Clock::time_point> arrivals;
  void report(const char* what) const {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
      gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) { return gaps[std::min(gaps.size() - 1, std::size_t(q * double(gaps.size())))]; };
    std::printf("%s round trip: median %.3f ms, p99 %.3f ms (%zu calls)\n", what, at(0.5), at(0.99), gaps.size());
  }
};

std::mutex mutex;
Series dispatched, bare;
bool watching = false;

// Waits in the page until it shows the sentinel and the window is visible, then reports, then
// runs the two series one after the other. Before that it marks the page's steps from the
// answer to the paint: the content element read for the comparison, the fragment in, the
// show_window call, and the first frame after the fragment went in.
std::string watch_script(const std::string& sentinel) {
  return R"((async () => {
    const sentinel = )" + platform::JsonText::string(sentinel).text + R"(;
    const steps = [];
    const at = (what) => steps.push({ what, at: performance.timeOrigin + performance.now() });
    const content = document.getElementById('markdown-content');
    const own = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
    let framed = false;
    const inserted = () => {
      at('the fragment in the document');
      if (framed) return;
      framed = true;
      requestAnimationFrame(() => at('the first frame after it (layout and paint)'));
    };
    Object.defineProperty(content, 'innerHTML', {
      configurable: true,
      get() { at('the answer in the page'); return own.get.call(this); },
      set(v) { own.set.call(this, v); inserted(); },
    });
    for (const name of ['replaceChildren', 'insertBefore']) {
      const put = Element.prototype[name];
      content[name] = function (...args) { const r = put.apply(this, args); inserted(); return r; };
    }
    const channel = window.webkit.messageHandlers.tarnwick;
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (m) => {
      try { if (JSON.parse(m).cmd === 'show_window') at('show_window asked'); } catch {}
      return post(m);
    };
    for (;;) {
      const shown = document.body && document.body.textContent.includes(sentinel) &&
                    await __TARNWICK__.currentWindow.isVisible();
      if (shown) break;
      await new Promise((r) => requestAnimationFrame(r));
    }
    await __TARNWICK__.invoke('bench_shown');
    for (const step of steps) await __TARNWICK__.invoke('bench_step', { what: step.what, at: String(step.at) });
    for (let i = 0; i <= )" + std::to_string(kCalls) + R"(; ++i) await __TARNWICK__.invoke('bench_noop');
    for (let i = 0; i <= )" + std::to_string(kCalls) + R"(; ++i) await __TARNWICK__.invoke('get_preferences');
    await __TARNWICK__.invoke('bench_done');
  })();)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE SENTINEL\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const std::string sentinel = argv[2];

  platform::AppBuilder builder = tarnwick::new_app_builder(platform::make_gtk_backend(), file);
  builder.invoke_handler([sentinel](platform::CommandCall& call) {
    const std::string& name = call.name();
    if (name == "render_file_to_html") {
      std::lock_guard lock(mutex);
      if (!watching) {
        watching = true;
        std::printf("viewer page asked for its document after %.1f ms\n", process_age_ms());
        (void)call.window().eval_script(watch_script(sentinel));
        // The same call, with its answer timed on the way back to the page.
        auto original = std::make_shared<platform::CommandCall>(std::move(call));
        platform::CommandCall timed(original->app(), original->window_label(), original->name(), original->body(),
                                    [original](bool ok, platform::JsonText json) {
                                      std::printf("document rendered after %.1f ms (%zu bytes of HTML)\n",
                                                  process_age_ms(), json.text.size());
                                      if (ok) original->resolve(json);
                                      else original->reject(json);
                                    });
        return tarnwick::dispatch_command(timed);
      }
    } else if (name == "bench_shown") {
      std::printf("first viewer showing the document after %.1f ms\n", process_age_ms());
      std::fflush(stdout);
      call.resolve(platform::JsonText::null());
      return true;
    } else if (name == "bench_step") {
      // The page's clock is the epoch in milliseconds, as the start time is.
      const char* start = std::getenv("TARNWICK_BENCH_START_NS");
      const double start_ms = start ? std::strtod(start, nullptr) / 1e6 : 0;
      const auto what = call.text("what");
      const auto at = call.text("at");
      if (what && at) std::printf("  page: %s after %.1f ms\n", what->c_str(), std::strtod(at->c_str(), nullptr) - start_ms);
      std::fflush(stdout);
      call.resolve(platform::JsonText::null());
      return true;
    } else if (name == "bench_noop") {
      bare.arrivals.push_back(Clock::now());
      call.resolve(platform::JsonText::null());
      return true;
    } else if (name == "get_preferences" && bare.arrivals.size() > std::size_t(kCalls)) {
      // Only the series' own calls, not the viewer's reading of its preferences.
      dispatched.arrivals.push_back(Clock::now());
    } else if (name == "bench_done") {
      bare.report("bridge only (no dispatcher)");
      dispatched.report("get_preferences through the dispatcher");
      std::fflush(stdout);
      call.resolve(platform::JsonText::null());
      (void)call.app().request_exit(0);
      return true;
    }
    return tarnwick::dispatch_command(call);
  });

  auto context = tarnwick::build_context_on_thread(&tarnwick::config::generated_context);
  if (!context) return 101;
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 101;
  }
  return app->run();
}
