// The store facility: the pages' view of the key-value stores the host keeps.
#include "common/app_core.hpp"
#include "common/operations.hpp"

namespace platform {

namespace {

// The store named by the call's "path"; answers the call when it cannot be opened.
std::shared_ptr<Store> store_of(AppCore& core, CommandCall& call) {
  auto path = text_argument(call, "path");
  // Nothing is answered here when text_argument yields nothing. Each handler below simply returns
  // on nullptr.
  if (!path) return nullptr;
  auto store = core.handle().open_store(*path);
  if (!store) {
    call.reject_text(store.error());
    return nullptr;
  }
  return *store;
}

void store_load(AppCore& core, CommandCall& call) {
  // Both handlers only check that the store opens. load resolves null and get_store resolves true.
  if (store_of(core, call)) call.resolve(JsonValue(nullptr));
}

void store_get_store(AppCore& core, CommandCall& call) {
  if (store_of(core, call)) call.resolve(JsonValue(true));
}

void store_get(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  auto key = text_argument(call, "key");
  if (!key) return;
  // An absent key resolves JSON null, so the page cannot tell it from a stored null.
  call.resolve(store->get(*key).value_or(JsonValue(nullptr)));
}

void store_has(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  if (auto key = text_argument(call, "key")) call.resolve(JsonValue(store->has(*key)));
}

void store_set(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  auto key = text_argument(call, "key");
  if (!key) return;
  auto value = call.optional_value("value");
  // An unreadable "value" rejects the call. An omitted one is stored as null.
  if (!value) return call.reject_text(value.error());
  store->set(*key, *value ? **value : JsonValue(nullptr));
  call.resolve(JsonValue(nullptr));
}

void store_delete(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  // Resolves with whatever remove returns, turned into JSON.
  if (auto key = text_argument(call, "key")) call.resolve(JsonValue(store->remove(*key)));
}

void store_entries(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  // Each entry becomes a two-element array, so {"a":1,"b":2} resolves as [["a",1],["b",2]].
  const JsonValue entries = store->entries();
  for (const auto& [key, value] : entries.items()) list.push_back(JsonValue::array({key, value}));
  call.resolve(list);
}

void store_keys(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  for (const std::string& key : store->keys()) list.push_back(key);
  call.resolve(list);
}

void store_values(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  JsonValue list = JsonValue::array();
  const JsonValue entries = store->entries();
  for (const auto& [key, value] : entries.items()) list.push_back(value);
  call.resolve(list);
}

void store_length(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  // The length is the number of keys, so it counts entries whose value is null too.
  if (store) call.resolve(JsonValue(store->keys().size()));
}

// Stores have no defaults, so a reset empties the store as a clear does.
void store_clear(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  store->clear();
  call.resolve(JsonValue(nullptr));
}

void store_save(AppCore& core, CommandCall& call) {
  auto store = store_of(core, call);
  if (!store) return;
  // A failed save rejects with its error text, and the call is not resolved.
  if (auto saved = store->save(); !saved) return call.reject_text(saved.error());
  call.resolve(JsonValue(nullptr));
}

}  // namespace

// Binds each command name to its handler. store.reset and store.clear share one function.
void add_store_operations(OperationTable& table) {
  table.emplace("store.load", store_load);
  table.emplace("store.get_store", store_get_store);
  table.emplace("store.get", store_get);
  table.emplace("store.has", store_has);
  table.emplace("store.set", store_set);
  table.emplace("store.delete", store_delete);
  table.emplace("store.entries", store_entries);
  table.emplace("store.keys", store_keys);
  table.emplace("store.values", store_values);
  table.emplace("store.length", store_length);
  table.emplace("store.clear", store_clear);
  table.emplace("store.reset", store_clear);
  table.emplace("store.save", store_save);
}

}  // namespace platform
