// Tarnwick's entry: real windows on the GTK backend, the context of the embedded pages.
#include <string>
#include <vector>

#include <platform/gtk.hpp>

#include "context.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return tarnwick::command_line_entry(args, &platform::make_gtk_backend, &tarnwick::config::generated_context);
}
