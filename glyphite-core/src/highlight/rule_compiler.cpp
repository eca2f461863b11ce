// Turns grammar documents into rules. Rule identity, include resolution and the dropping of
// empty includes follow the TextMate engine that the grammars are tested against, so that the
// same grammar yields the same scopes.
#include <algorithm>
#include <charconv>
#include <map>

#include <oniguruma.h>

#include "highlight/grammar_internal.hpp"
#include "highlight/required_literals.hpp"
#include "highlight/scope_selector.hpp"

namespace glyphite::highlight {

namespace {

// Serves as the end source of a begin rule whose "end" member is missing or falsy (see rule_id),
// so every BeginEnd rule is given an end pattern.
const std::string kNoEndPattern = "\xEF\xBF\xBF";

// A rule description inside one grammar instance.
struct DescRef {
  // Index into Compiler::instances_. With a null desc it marks "no base given", which
  // make_instance replaces with the instance itself.
  int instance = -1;
  const RawJson* desc = nullptr;
};

using Repository = std::unordered_map<std::string, DescRef>;
using RepositoryRef = std::shared_ptr<const Repository>;

// A grammar document as included by this root grammar. Including a grammar's own scope makes
// a second instance with rules of its own, as the reference engine does.
struct Instance {
  // The grammar document this instance reads. Its repository maps names, plus "$self" and "$base",
  // to descriptions of this instance, and rule_id copies it when a rule adds a local repository.
  const RawJson* raw = nullptr;
  RepositoryRef repository;
};

// Yields null both for a non-object description and for an absent key, so callers test one pointer
// for both cases.
const RawJson* field(const RawJson& desc, const char* key) {
  if (!desc.is_object()) return nullptr;
  auto it = desc.find(key);
  return it == desc.end() ? nullptr : &*it;
}

// JavaScript truthiness of an optional member, which decides a rule's kind.
bool truthy(const RawJson* value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_number()) return value->get<double>() != 0.0;
  // Arrays and objects count as true even when empty, as in JavaScript.
  return true;
}

const std::string* string_field(const RawJson& desc, const char* key) {
  const RawJson* value = field(desc, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Copies the pattern, rewriting each \z as $(?!\n)(?<!\n) and flagging \A and \G as anchors. An
// escape pair is consumed as a unit, so an escaped backslash followed by z is copied unchanged. A
// null text gives present == false, with the rule id still set.
RegexSource make_source(const std::string* text, int rule_id) {
  RegexSource source;
  source.rule_id = rule_id;
  if (!text) return source;
  source.present = true;
  const std::string& in = *text;
  source.source.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 1 < in.size()) {
      char next = in[i + 1];
      if (next == 'z') {
        source.source += "$(?!\\n)(?<!\\n)";
      } else {
        if (next == 'A' || next == 'G') source.has_anchor = true;
        source.source += in[i];
        source.source += next;
      }
      ++i;
    } else {
      source.source += in[i];
    }
  }
  // Any backslash followed by a digit in the rewritten text sets has_back_references. For sources
  // with a negative rule id, build_scanner then leaves the slot dynamic instead of compiling it.
  for (std::size_t i = 0; i + 1 < source.source.size(); ++i) {
    if (source.source[i] == '\\' && source.source[i + 1] >= '0' && source.source[i + 1] <= '9') {
      source.has_back_references = true;
      break;
    }
  }
  return source;
}

// True for "$N" or "${N". For example, "string.$1" gives true, so set_name keeps that name as text
// instead of splitting it into scopes.
bool has_capture_reference(std::string_view name) {
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] != '$') continue;
    char next = name[i + 1];
    if (next >= '0' && next <= '9') return true;
    if (next == '{' && i + 2 < name.size() && name[i + 2] >= '0' && name[i + 2] <= '9') return true;
  }
  return false;
}

// parseInt: leading decimal digits, or nothing.
std::optional<std::size_t> capture_index(const std::string& key) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc() || end == key.data() || value > 1000) return std::nullopt;
  return value;
}

// Gives each (instance, description) pair exactly one id in out_.rules. Includes resolve through
// per-instance repositories, and another grammar's document is turned into an instance on its
// first include.
class Compiler {
 public:
  Compiler(const Grammar& root, CompiledGrammar& out) : set_(*root.set), root_(root), out_(out) {
    // Slot 0 stays null so that id 0 never names a rule. A capture's retokenize_rule_id of 0
    // therefore means "none".
    out_.rules.emplace_back(nullptr);  // ids start at 1
  }

  void run() {
    // The root has an empty base, so make_instance makes it its own $base and stores it in base_.
    int root_instance = make_instance(*root_.document(), DescRef{});
    const Instance& root = *instances_[static_cast<std::size_t>(root_instance)];
    // The document itself is passed as the description, so is_grammar_root holds and the root
    // becomes an IncludeOnly rule named by its scopeName.
    out_.root_rule_id = rule_id(DescRef{root_instance, root.raw}, root.repository);
    out_.root_scope = out_.intern(root_.scope);
    if (const RawJson* injections = field(*root.raw, "injections"); injections && injections->is_object()) {
      for (auto it = injections->begin(); it != injections->end(); ++it) {
        if (!it.value().is_object()) continue;
        int id = rule_id(DescRef{root_instance, &it.value()}, root.repository);
        // A selector can yield several matchers. Each one gets its own Injection that shares the
        // same rule id.
        for (auto& matcher : parse_scope_selector(it.key())) {
          out_.injections.push_back(Injection{std::move(matcher.matcher), id, matcher.priority});
        }
      }
      // The stable sort keeps document order among injections of equal priority.
      std::stable_sort(out_.injections.begin(), out_.injections.end(),
                       [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
    }
  }

 private:
  // The index is taken before the push, so the repository entries already refer to this instance.
  // "$self" and "$base" are written after the document's entries and so override entries of those
  // names. base_ is set only by the first instance made, the root.
  int make_instance(const RawJson& raw, DescRef base) {
    int index = static_cast<int>(instances_.size());
    auto repository = std::make_shared<Repository>();
    if (const RawJson* entries = field(raw, "repository"); entries && entries->is_object()) {
      for (auto it = entries->begin(); it != entries->end(); ++it) {
        (*repository)[it.key()] = DescRef{index, &it.value()};
      }
    }
    DescRef self{index, &raw};
    (*repository)["$self"] = self;
    (*repository)["$base"] = base.desc ? base : self;
    if (!base_.desc) base_ = self;
    instances_.push_back(std::make_unique<Instance>(Instance{&raw, std::move(repository)}));
    return index;
  }

  // Each scope is turned into one instance, cached in included_; -1 when the set has no grammar
  // for it. Every external grammar gets the root as its $base.
  int external_instance(const std::string& scope) {
    if (auto it = included_.find(scope); it != included_.end()) return it->second;
    const Grammar* grammar = set_.find_scope(scope);
    if (!grammar) return -1;
    int index = make_instance(*grammar->document(), base_);
    included_.emplace(scope, index);
    return index;
  }

  // True only when the description is the instance's whole document.
  bool is_grammar_root(DescRef ref) const {
    return instances_[static_cast<std::size_t>(ref.instance)]->raw == ref.desc;
  }

  void set_name(Rule& rule, const std::string* name) {
    if (!name || name->empty()) return;
    rule.has_name = true;
    rule.name = *name;
    rule.name_has_captures = has_capture_reference(*name);
    // Names with capture references are kept only as text. All other names are split and interned
    // now.
    if (!rule.name_has_captures) rule.name_scopes = split_scopes(*name);
  }

  void set_content_name(Rule& rule, const std::string* name) {
    if (!name || name->empty()) return;
    rule.has_content_name = true;
    rule.content_name = *name;
    rule.content_name_has_captures = has_capture_reference(*name);
    if (!rule.content_name_has_captures) rule.content_name_scopes = split_scopes(*name);
  }

  // Splits on single spaces and skips empty parts, so "a  b " gives a and b.
  std::vector<const ScopeName*> split_scopes(std::string_view name) {
    std::vector<const ScopeName*> scopes;
    std::size_t start = 0;
    while (start <= name.size()) {
      std::size_t space = name.find(' ', start);
      std::string_view part = name.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
      if (!part.empty()) scopes.push_back(out_.intern(part));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    return scopes;
  }

  // The id and a null placeholder are registered before the rule is built. A recursive include of
  // the same description therefore returns the id at once instead of recursing, and
  // compile_patterns sees null for it and keeps it.
  int rule_id(DescRef ref, const RepositoryRef& repository) {
    auto key = std::make_pair(ref.instance, ref.desc);
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    int id = static_cast<int>(out_.rules.size());
    out_.rules.emplace_back(nullptr);
    ids_.emplace(key, id);

    auto rule = std::make_unique<Rule>();
    rule->id = id;
    const RawJson& desc = *ref.desc;
    // The kind is decided in this order: grammar root, truthy match, no begin (include-only), else
    // a begin rule. A description with both match and begin becomes a Match rule.
    if (is_grammar_root(ref)) {
      rule->kind = RuleKind::IncludeOnly;
      set_name(*rule, string_field(desc, "scopeName"));
      compile_patterns(*rule, field(desc, "patterns"), nullptr, repository, ref.instance);
    } else if (truthy(field(desc, "match"))) {
      rule->kind = RuleKind::Match;
      set_name(*rule, string_field(desc, "name"));
      rule->match = make_source(string_field(desc, "match"), id);
      rule->captures = compile_captures(field(desc, "captures"), repository, ref.instance);
    } else if (!field(desc, "begin")) {
      rule->kind = RuleKind::IncludeOnly;
      set_name(*rule, string_field(desc, "name"));
      set_content_name(*rule, string_field(desc, "contentName"));
      RepositoryRef scoped = repository;
      // The rule's own repository entries are laid over a copy of the enclosing one. The merged
      // copy serves only this rule's patterns or include.
      if (const RawJson* local = field(desc, "repository"); truthy(local) && local->is_object()) {
        auto merged = std::make_shared<Repository>(*repository);
        for (auto it = local->begin(); it != local->end(); ++it) (*merged)[it.key()] = DescRef{ref.instance, &it.value()};
        scoped = std::move(merged);
      }
      const RawJson* patterns = field(desc, "patterns");
      // "include" is used only when the description has no "patterns" member.
      const std::string* include = patterns ? nullptr : string_field(desc, "include");
      compile_patterns(*rule, patterns, include, scoped, ref.instance);
    } else {
      bool is_while = truthy(field(desc, "while"));
      rule->kind = is_while ? RuleKind::BeginWhile : RuleKind::BeginEnd;
      set_name(*rule, string_field(desc, "name"));
      set_content_name(*rule, string_field(desc, "contentName"));
      rule->match = make_source(string_field(desc, "begin"), id);
      const RawJson* captures = field(desc, "captures");
      const RawJson* begin_captures = field(desc, "beginCaptures");
      // A truthy beginCaptures wins over captures. End and while captures fall back to captures in
      // the same way.
      rule->captures = compile_captures(truthy(begin_captures) ? begin_captures : captures, repository, ref.instance);
      if (is_while) {
        rule->end = make_source(string_field(desc, "while"), kWhileRuleId);
        const RawJson* while_captures = field(desc, "whileCaptures");
        rule->end_captures = compile_captures(truthy(while_captures) ? while_captures : captures, repository, ref.instance);
      } else {
        const RawJson* end = field(desc, "end");
        rule->end = make_source(truthy(end) ? string_field(desc, "end") : &kNoEndPattern, kEndRuleId);
        const RawJson* end_captures = field(desc, "endCaptures");
        rule->end_captures = compile_captures(truthy(end_captures) ? end_captures : captures, repository, ref.instance);
        // scanner_for reads this to place the end pattern before or after the nested patterns.
        rule->apply_end_pattern_last = truthy(field(desc, "applyEndPatternLast"));
      }
      compile_patterns(*rule, field(desc, "patterns"), nullptr, repository, ref.instance);
    }
    out_.rules[static_cast<std::size_t>(id)] = std::move(rule);
    return id;
  }

  // The result is indexed by capture number, with null in the gaps: keys "1" and "3" give four
  // entries, where [0] and [2] are null. Each capture gets a fresh Capture rule, which is not
  // memoised. A capture with truthy patterns also gets a retokenize rule through rule_id, built
  // first, so that rule's ids come before the capture's own id.
  std::vector<const Rule*> compile_captures(const RawJson* captures, const RepositoryRef& repository, int instance) {
    std::vector<const Rule*> result;
    if (!truthy(captures) || !(captures->is_object() || captures->is_array())) return result;
    auto add = [&](std::size_t index, const RawJson& desc) {
      if (!desc.is_object()) return;
      int retokenize = 0;
      if (truthy(field(desc, "patterns"))) retokenize = rule_id(DescRef{instance, &desc}, repository);
      auto capture = std::make_unique<Rule>();
      capture->kind = RuleKind::Capture;
      capture->id = static_cast<int>(out_.rules.size());
      set_name(*capture, string_field(desc, "name"));
      set_content_name(*capture, string_field(desc, "contentName"));
      capture->retokenize_rule_id = retokenize;
      if (result.size() <= index) result.resize(index + 1, nullptr);
      result[index] = capture.get();
      out_.rules.push_back(std::move(capture));
    };
    if (captures->is_array()) {
      for (std::size_t i = 0; i < captures->size(); ++i) add(i, (*captures)[i]);
    } else {
      for (auto it = captures->begin(); it != captures->end(); ++it) {
        if (auto index = capture_index(it.key())) add(*index, it.value());
      }
    }
    return result;
  }

  // Handles "$self" and "$base", "#name" in the current repository, "scope" for that grammar's
  // root, and "scope#name" for an entry of that grammar's repository. Anything unresolved gives
  // -1, which compile_patterns drops.
  int resolve_include(const std::string& include, const RepositoryRef& repository) {
    auto lookup = [](const Repository& repo, const std::string& name) -> std::optional<DescRef> {
      auto it = repo.find(name);
      if (it == repo.end()) return std::nullopt;
      return it->second;
    };
    if (include == "$base" || include == "$self") {
      if (auto ref = lookup(*repository, include)) return rule_id(*ref, repository);
      return -1;
    }
    std::size_t sharp = include.find('#');
    if (sharp == 0) {
      if (auto ref = lookup(*repository, include.substr(1))) return rule_id(*ref, repository);
      return -1;
    }
    // For "source.x#expr" the scope is "source.x". With no '#', substr(0, npos) takes the whole
    // string.
    std::string scope = include.substr(0, sharp);
    int instance = external_instance(scope);
    if (instance < 0) return -1;
    const Instance& external = *instances_[static_cast<std::size_t>(instance)];
    if (sharp == std::string::npos) {
      return rule_id(DescRef{instance, external.raw}, external.repository);
    }
    if (auto ref = lookup(*external.repository, include.substr(sharp + 1))) {
      return rule_id(*ref, external.repository);
    }
    return -1;
  }

  // A lone include counts as one given pattern. Array entries that are not objects count as given
  // but are skipped, so they also make has_missing_patterns true.
  void compile_patterns(Rule& rule, const RawJson* patterns, const std::string* lone_include,
                        const RepositoryRef& repository, int instance) {
    std::size_t given = 0;
    auto add = [&](int id) {
      if (id < 0) return;
      const Rule* included = out_.rule(id);  // null while that rule is still being built
      // Drops an included container whose own patterns were all lost, as the reference engine
      // does. A rule whose patterns array was simply empty has no missing patterns and is kept.
      if (included &&
          (included->kind == RuleKind::IncludeOnly || included->kind == RuleKind::BeginEnd ||
           included->kind == RuleKind::BeginWhile) &&
          included->has_missing_patterns && included->patterns.empty()) {
        return;
      }
      rule.patterns.push_back(id);
    };
    if (lone_include) {
      given = 1;
      add(resolve_include(*lone_include, repository));
    } else if (patterns && patterns->is_array()) {
      given = patterns->size();
      for (const RawJson& pattern : *patterns) {
        if (!pattern.is_object()) continue;
        if (const RawJson* include = field(pattern, "include"); truthy(include) && include->is_string()) {
          add(resolve_include(include->get_ref<const std::string&>(), repository));
        } else {
          add(rule_id(DescRef{instance, &pattern}, repository));
        }
      }
    }
    // False when nothing was given (0 == 0). True when any given pattern was skipped or failed to
    // resolve.
    rule.has_missing_patterns = given != rule.patterns.size();
  }

  const SyntaxSet::Impl& set_;
  const Grammar& root_;
  CompiledGrammar& out_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::unordered_map<std::string, int> included_;
  // Keyed by instance and the address of the JSON description, so the same description in two
  // instances gets two rules.
  std::map<std::pair<int, const RawJson*>, int> ids_;
  // The root instance's self reference, used as "$base" by every external grammar.
  DescRef base_;
};

// Flattens a rule's patterns into search order. Match and begin rules give their match or begin
// source, include-only rules are expanded depth-first in place, and captures give nothing.
void collect_patterns(const CompiledGrammar& grammar, const Rule& rule, std::vector<const RegexSource*>& out,
                      std::vector<int>& visiting) {
  switch (rule.kind) {
    case RuleKind::Match:
    case RuleKind::BeginEnd:
    case RuleKind::BeginWhile:
      out.push_back(&rule.match);
      return;
    case RuleKind::IncludeOnly:
      // A grammar whose includes loop without a begin or match in between would recurse forever.
      if (std::find(visiting.begin(), visiting.end(), rule.id) != visiting.end()) return;
      visiting.push_back(rule.id);
      for (int id : rule.patterns) {
        if (const Rule* included = grammar.rule(id)) collect_patterns(grammar, *included, out, visiting);
      }
      visiting.pop_back();
      return;
    case RuleKind::Capture:
      return;
  }
}

}  // namespace

// One ScopeName per distinct string. The unique_ptr ownership keeps the returned pointers valid as
// the map grows.
const ScopeName* CompiledGrammar::intern(std::string_view name) {
  auto it = scope_names.find(std::string(name));
  if (it != scope_names.end()) return it->second.get();
  auto scope = std::make_unique<ScopeName>(make_scope_name(name));
  const ScopeName* result = scope.get();
  scope_names.emplace(std::string(name), std::move(scope));
  return result;
}

namespace {

// Whether a pattern uses \G, whose match depends on where the search starts. Without it (or
// where it is disabled) a pattern's leftmost match is the same from every earlier start.
bool has_g_anchor(std::string_view source) {
  // Each escape pair is skipped, so an escaped backslash followed by G is not counted.
  for (std::size_t i = 0; i + 1 < source.size(); ++i) {
    if (source[i] != '\\') continue;
    if (source[i + 1] == 'G') return true;
    ++i;
  }
  return false;
}

// The four variants differ only when some source has an anchor. Otherwise one scanner is built and
// stored in all four cache slots. For example, allow_a true and allow_g false gives slot 2 for an
// anchored list.
const CompiledScanner& build_scanner(CompiledGrammar& grammar, std::array<std::atomic<const CompiledScanner*>, 4>& cache,
                                     const std::vector<const RegexSource*>& sources, bool allow_a, bool allow_g,
                                     std::unordered_map<std::string, CompiledGrammar::CompiledRegex>& regex_cache) {
  bool anchored = std::any_of(sources.begin(), sources.end(), [](const RegexSource* s) { return s->has_anchor; });
  std::size_t slot_index = anchored ? (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u) : 0u;
  if (const CompiledScanner* ready = cache[slot_index].load(std::memory_order_acquire)) return *ready;

  auto scanner = std::make_unique<CompiledScanner>();
  for (const RegexSource* source : sources) {
    if (!source->present) continue;
    CompiledScanner::Slot slot;
    slot.rule_id = source->rule_id;
    // A back reference in an end or while source depends on the begin match's text, so the regex
    // is left to be built per match at search time.
    if (source->has_back_references && source->rule_id < 0) {
      slot.dynamic = true;
      slot.position_bound = allow_g && has_g_anchor(source->source);
      scanner->has_dynamic = true;
      scanner->dynamic_needs_anchor_variant = source->has_anchor;
      scanner->slots.push_back(slot);
      continue;
    }
    // Anchors are resolved before the cache lookup, so each variant's text is its own key.
    // Identical texts share one compiled regex across all scanners of the grammar.
    std::string text = source->has_anchor ? resolve_anchors(source->source, allow_a, allow_g) : source->source;
    auto [it, inserted] = regex_cache.try_emplace(text);
    if (inserted) {
      it->second.regex = compile_regex(text);
      // The id is assigned even when compiling fails. It indexes the scanner's per-regex entries.
      it->second.id = grammar.regex_count.fetch_add(1, std::memory_order_relaxed);
      if (it->second.regex) {
        RequiredLiterals& required = it->second.required;
        required.texts = required_literals(text);
        // leading is set only when some required literal is known.
        required.leading = !required.texts.empty() && starts_with_literal(text);
        for (const std::string& literal : required.texts) {
          // Literal ids are shared by equal texts across the grammar, so the scanner looks up each
          // literal's presence in a line once.
          auto [lit, fresh] = grammar.literal_ids.try_emplace(literal, 0);
          if (fresh) lit->second = grammar.literal_count.fetch_add(1, std::memory_order_relaxed);
          required.ids.push_back(lit->second);
        }
      }
    }
    if (!it->second.regex) continue;  // Oniguruma rejected it: only this pattern is lost
    slot.regex = it->second.regex.get();
    if (!it->second.required.texts.empty()) slot.required = &it->second.required;
    slot.regex_id = it->second.id;
    slot.position_bound = allow_g && has_g_anchor(source->source);
    scanner->slots.push_back(slot);
  }
  // The scanner's id is its index in scanner_store, which the scanner uses to index per-scanner
  // state.
  scanner->id = grammar.scanner_store.size();
  const CompiledScanner* result = scanner.get();
  grammar.scanner_store.push_back(std::move(scanner));
  if (anchored) {
    cache[slot_index].store(result, std::memory_order_release);
  } else {
    for (auto& entry : cache) entry.store(result, std::memory_order_release);
  }
  return *result;
}

}  // namespace

// The slot is read without the lock first. Under the lock, build_scanner checks the slot again
// before building. visiting starts with the rule itself, so an include back to it is not expanded.
const CompiledScanner& CompiledGrammar::scanner_for(const Rule& rule, bool allow_a, bool allow_g) {
  // Fast path without the lock once every variant this rule needs exists.
  std::size_t guess = (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u);
  if (const CompiledScanner* ready = rule.scanners[guess].load(std::memory_order_acquire)) return *ready;
  std::lock_guard lock(compile_mutex);
  std::vector<const RegexSource*> sources;
  std::vector<int> visiting;
  if (rule.kind == RuleKind::Match) {
    sources.push_back(&rule.match);
  } else {
    // For BeginWhile rules the while pattern is not in this list: while_scanner_for builds a
    // scanner with it alone.
    bool end_first = rule.kind == RuleKind::BeginEnd && !rule.apply_end_pattern_last;
    bool end_last = rule.kind == RuleKind::BeginEnd && rule.apply_end_pattern_last;
    if (end_first) sources.push_back(&rule.end);
    visiting.push_back(rule.id);
    for (int id : rule.patterns) {
      if (const Rule* included = this->rule(id)) collect_patterns(*this, *included, sources, visiting);
    }
    if (end_last) sources.push_back(&rule.end);
  }
  return build_scanner(*this, rule.scanners, sources, allow_a, allow_g, regex_cache);
}

const CompiledScanner& CompiledGrammar::while_scanner_for(const Rule& rule, bool allow_a, bool allow_g) {
  std::size_t guess = (allow_a ? 2u : 0u) + (allow_g ? 1u : 0u);
  if (const CompiledScanner* ready = rule.while_scanners[guess].load(std::memory_order_acquire)) return *ready;
  std::lock_guard lock(compile_mutex);
  std::vector<const RegexSource*> sources{&rule.end};
  return build_scanner(*this, rule.while_scanners, sources, allow_a, allow_g, regex_cache);
}

// Compiles the whole rule graph at once. Scanners and regexes are built lazily afterwards by
// scanner_for and while_scanner_for.
std::unique_ptr<CompiledGrammar> compile_grammar(const Grammar& grammar) {
  auto compiled = std::make_unique<CompiledGrammar>();
  Compiler(grammar, *compiled).run();
  return compiled;
}

}  // namespace glyphite::highlight
