// Framework operations as a page calls them, with the answer each must give on every backend.
// The cases run in order against a fresh application with the context and plugins below and one
// visible window "main" titled "start", whose page has no listeners yet.
#pragma once

#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::testing {

// One call a page makes from window "main", and the outcome expected for it. The runner parses
// both the reply and answer as JSON and compares the values, so spacing inside these strings does
// not matter.
struct OperationCase {
  // Shown through SCOPED_TRACE, so a failing row can be told apart from the others.
  const char* name;
  // The command key as the page sends it. It is compared with its letter case, so "store.Get" is
  // refused although "store.get" is granted.
  const char* cmd;
  // Parsed with JsonValue::parse before it is sent. A required key that is missing or of the wrong
  // type gives an "invalid args" rejection that names both the key and the command.
  const char* args;    // JSON object
  // Compared with HeadlessResponse::ok.
  bool ok;             // resolved, or rejected
  // A rejection is a JSON string holding the message text, for example "window not found: nope".
  const char* answer;  // JSON of the result or of the rejection
};

inline AppContext operation_case_context() {
  AppContext context;
  context.identifier = "org.example.tarnwick-test";
  context.product_name = "Bridge Test";
  context.version = "0.0.1";
  return context;
}

inline const std::vector<std::string> kOperationCaseOpenerScope = {"https://*"};

// What the cases need granted; "window.minimize", "webview.navigate" and "store.Get" are not.
inline const std::vector<std::string> kOperationCaseGrants = {
    "app.name",        "app.version",     "app.identifier",   "app.bundle_type",   "image.from_bytes",
    "store.reload",    "window.title",    "window.set_title", "window.is_visible", "window.list",
    "event.listen",    "event.unlisten",  "event.emit",       "event.emit_to",     "store.set",
    "store.get",       "store.has",       "store.length",     "store.keys",        "store.entries",
    "store.values",    "store.delete",    "store.clear",      "store.save",        "path.join",
    "path.normalize",  "path.basename",   "path.dirname",     "path.extname",      "path.is_absolute",
    "path.resolve",    "path.system_folder", "opener.open_url", "opener.reveal_path", "resources.close"};

// Builds the table once, as a function-local static, and returns the same vector on every call.
// Several rows rely on earlier ones. The title is read back after set_title. The listener id 1
// from listen is the one that unlisten removes. In the store rows, "j" is set without a value and
// is stored as null, so the length is 2 and keys come back as ["j","k"]. Deleting "k" gives true
// the first time and false the second. After clear the length is 0, and save writes cases.json,
// which the test then checks on disk.
inline const std::vector<OperationCase>& operation_cases() {
  // Being granted does not make an operation available: image.from_bytes and store.reload are
  // granted but answer "not supported on this platform". Worked path rows: join restarts at an
  // absolute part, so ["a","/b"] gives "/b". normalize folds "a/b/../c.md" to "a/c.md". extname
  // gives only the last suffix without its dot, "gz". resolve of ["/a","b","../c"] gives "/a/c".
  static const std::vector<OperationCase> cases = {
      {"app name", "app.name", "{}", true, R"("Bridge Test")"},
      {"app version", "app.version", "{}", true, R"("0.0.1")"},
      {"app identifier", "app.identifier", "{}", true, R"("org.example.tarnwick-test")"},
      {"bundle type", "app.bundle_type", "{}", true, "null"},
      {"not granted", "window.minimize", R"({"label":"main"})", false,
       R"("Command window.minimize not allowed by ACL")"},
      {"not granted, unknown facility", "webview.navigate", R"({"url":"https://example.com/"})", false,
       R"("Command webview.navigate not allowed by ACL")"},
      {"keys compare with their letter case", "store.Get", R"({"path":"cases.json","key":"k"})", false,
       R"("Command store.Get not allowed by ACL")"},
      {"granted but not on this platform", "image.from_bytes", R"({"bytes":[]})", false,
       R"("Command image.from_bytes is not supported on this platform")"},
      {"store reload is not on this platform", "store.reload", R"({"path":"cases.json"})", false,
       R"("Command store.reload is not supported on this platform")"},

      {"title", "window.title", R"({"label":"main"})", true, R"("start")"},
      {"set title", "window.set_title", R"({"label":"main","title":"renamed"})", true, "null"},
      {"title after set", "window.title", R"({"label":"main"})", true, R"("renamed")"},
      {"title of a missing window", "window.title", R"({"label":"nope"})", false, R"("window not found: nope")"},
      {"title without a label", "window.title", "{}", false,
       R"("invalid args `label` for command `window.title`: command window.title missing required key label")"},
      {"set title without a title", "window.set_title", R"({"label":"main"})", false,
       R"("invalid args `title` for command `window.set_title`: command window.set_title missing required key title")"},
      {"set title with a number", "window.set_title", R"({"label":"main","title":5})", false,
       R"("invalid args `title` for command `window.set_title`: invalid type: integer 5, expected a string")"},
      {"visible", "window.is_visible", R"({"label":"main"})", true, "true"},
      {"list", "window.list", "{}", true, R"(["main"])"},

      {"listen", "event.listen", R"({"event":"ping"})", true, "1"},
      {"listen to a bad name", "event.listen", R"({"event":"bad name!"})", false,
       R"("only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name!")"},
      {"unlisten", "event.unlisten", R"({"event":"ping","id":1})", true, "null"},
      {"unlisten without an id", "event.unlisten", R"({"event":"ping","id":"one"})", false,
       R"("invalid args `id` for command `event.unlisten`: expected a listener id")"},
      {"emit a bad name", "event.emit", R"({"event":"bad name"})", false,
       R"("only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name")"},
      {"emit", "event.emit", R"({"event":"ping","payload":{"n":1}})", true, "null"},
      {"emit to a missing window", "event.emit_to", R"({"target":"nope","event":"ping"})", false,
       R"("window not found: nope")"},

      {"store set", "store.set", R"({"path":"cases.json","key":"k","value":{"a":[1,"x"]}})", true, "null"},
      {"store set without a value", "store.set", R"({"path":"cases.json","key":"j"})", true, "null"},
      {"store get", "store.get", R"({"path":"cases.json","key":"k"})", true, R"({"a":[1,"x"]})"},
      {"store get of a missing key", "store.get", R"({"path":"cases.json","key":"m"})", true, "null"},
      {"store has", "store.has", R"({"path":"cases.json","key":"other"})", true, "false"},
      {"store length", "store.length", R"({"path":"cases.json"})", true, "2"},
      {"store keys", "store.keys", R"({"path":"cases.json"})", true, R"(["j","k"])"},
      {"store entries", "store.entries", R"({"path":"cases.json"})", true, R"([["j",null],["k",{"a":[1,"x"]}]])"},
      {"store values", "store.values", R"({"path":"cases.json"})", true, R"([null,{"a":[1,"x"]}])"},
      {"store delete", "store.delete", R"({"path":"cases.json","key":"k"})", true, "true"},
      {"store delete again", "store.delete", R"({"path":"cases.json","key":"k"})", true, "false"},
      {"store get without a key", "store.get", R"({"path":"cases.json"})", false,
       R"("invalid args `key` for command `store.get`: command store.get missing required key key")"},
      {"store get without a path", "store.get", R"({"key":"k"})", false,
       R"("invalid args `path` for command `store.get`: command store.get missing required key path")"},
      {"store clear", "store.clear", R"({"path":"cases.json"})", true, "null"},
      {"store length after clear", "store.length", R"({"path":"cases.json"})", true, "0"},
      {"store save", "store.save", R"({"path":"cases.json"})", true, "null"},

      {"join", "path.join", R"({"paths":["a","b","../c.md"]})", true, R"("a/b/../c.md")"},
      {"join an absolute part", "path.join", R"({"paths":["a","/b"]})", true, R"("/b")"},
      {"join a number", "path.join", R"({"paths":["a",1]})", false,
       R"("invalid args `paths` for command `path.join`: expected a list of path texts")"},
      {"normalize", "path.normalize", R"({"path":"a/b/../c.md"})", true, R"("a/c.md")"},
      {"basename", "path.basename", R"({"path":"/x/y.tar.gz"})", true, R"("y.tar.gz")"},
      {"dirname", "path.dirname", R"({"path":"/x/y.tar.gz"})", true, R"("/x")"},
      {"extname", "path.extname", R"({"path":"/x/y.tar.gz"})", true, R"("gz")"},
      {"extname of none", "path.extname", R"({"path":"/x/README"})", true, R"("")"},
      {"is absolute", "path.is_absolute", R"({"path":"x/y"})", true, "false"},
      {"resolve", "path.resolve", R"({"paths":["/a","b","../c"]})", true, R"("/a/c")"},
      {"unknown system folder", "path.system_folder", R"({"folder":"nowhere"})", false,
       R"("Unknown system folder nowhere")"},

      {"an address outside the opener's scope", "opener.open_url", R"({"url":"file:///etc/passwd"})", false,
       R"("Not allowed to open url file:///etc/passwd")"},
      {"reveal a missing path", "opener.reveal_path", R"({"path":"/no/such/file"})", false,
       R"("Path does not exist: /no/such/file")"},
      {"close a resource", "resources.close", R"({"rid":1})", false, R"("No resource with that id")"},
  };
  // The reference is to the static table, so it stays valid for the whole program.
  return cases;
}

}  // namespace platform::testing
