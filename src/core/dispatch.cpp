/*
 * Checks the JSON arguments of a named command against its declaration, runs the command's body
 * where that declaration asks, and hands back JSON or an error text. parse_invoke_args turns text
 * into InvokeArgs, decode_args turns those into checked Args, and Dispatcher::run joins decoding,
 * body and responder. A command has to be bound before invoke can find it. Queued jobs hold
 * pointers to the dispatcher and to the entry made by bind, so the dispatcher and its App must
 * outlive them. Failures arrive as Result values or exceptions and leave as a failed answer.
 */
#include "core/dispatch.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"

namespace ostrel {
namespace {

using K = Kind;
using R = Runs;

// What the JSON reader says of a value it did not expect.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

Result<Json> check_text(const Json& v) {
  if (v.is_string()) return v;
  return fail(invalid_type(v, "a string"));
}

Result<Json> check_bool(const Json& v) {
  if (v.is_boolean()) return v;
  return fail(invalid_type(v, "a boolean"));
}

// The parser stores non-negative integers as unsigned and negative ones as signed, which is why
// the two tests differ. 4294967295 passes; 4294967296 and -1 are an "invalid value", while 1.0 is
// a float and so an "invalid type". A signed number built in code is refused even when it is
// positive.
Result<Json> check_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= 0xFFFFFFFFull) return v;
    return fail("invalid value: integer `" + v.dump() + "`, expected u32");
  }
  if (v.is_number_integer()) return fail("invalid value: integer `" + v.dump() + "`, expected u32");
  return fail(invalid_type(v, "u32"));
}

// Record fields can be Text, OptText or U32; a spec that declares another kind fails here on the
// first value given for it.
Result<Json> check_field(const FieldSpec& f, const Json& v) {
  switch (f.kind) {
    case K::Text: return check_text(v);
    case K::OptText: return v.is_null() ? Result<Json>(Json(nullptr)) : check_text(v);
    case K::U32: return check_u32(v);
    default: return fail("unsupported field kind");
  }
}

// Accepts a record as an object or as an array in field order, and gives back an object holding
// each declared field either way, which is what Args::record promises. Keys the spec does not name
// are dropped. The duplicate text belongs to the whole argument, so in a list the first element in
// object form already fails with it.
Result<Json> decode_record(const RecordSpec& rs, const Json& v, const std::string* duplicate) {
  Json out = Json::object();
  if (v.is_object()) {
    if (duplicate) return fail(*duplicate);
    for (const auto& f : rs.fields) {
      std::string key(f.key);
      auto it = v.find(key);
      // The fallback stands in for an absent key only. A key present with null goes on to
      // check_field, where a Text field refuses it.
      if (it == v.end()) {
        if (f.required) return fail("missing field `" + key + "`");
        out[key] = f.fallback;
        continue;
      }
      OSTREL_TRY(Json checked, check_field(f, *it));
      out[key] = std::move(checked);
    }
    return out;
  }
  if (v.is_array()) {
    std::string expected = "struct " + std::string(rs.name) + " with " + std::to_string(rs.fields.size()) +
                           (rs.fields.size() == 1 ? " element" : " elements");
    // With three fields and min_array 2, arrays of 2 or 3 elements pass and one of 1 gives
    // "invalid length 1, expected struct ... with 3 elements". Missing tail fields take their
    // fallback without a look at `required`, so min_array has to reach past the last required
    // field.
    if (v.size() < rs.min_array || v.size() > rs.fields.size())
      return fail("invalid length " + std::to_string(v.size()) + ", expected " + expected);
    for (size_t i = 0; i < rs.fields.size(); ++i) {
      const auto& f = rs.fields[i];
      std::string key(f.key);
      if (i >= v.size()) {
        out[key] = f.fallback;
        continue;
      }
      OSTREL_TRY(Json checked, check_field(f, v[i]));
      out[key] = std::move(checked);
    }
    return out;
  }
  return fail(invalid_type(v, "struct " + std::string(rs.name)));
}

// Decides both whether decode_args lets an argument be missing or null and what commands_json
// reports as optional, so a new optional kind has to be added here.
bool is_optional(Kind k) {
  return k == K::OptText || k == K::OptPath || k == K::OptBool || k == K::OptU32 || k == K::OptRecord;
}

bool is_path(Kind k) { return k == K::Path || k == K::OptPath || k == K::PathList; }

bool has_control_char(const Json& v) {
  auto bad = [](const std::string& s) {
    // The bytes are read as unsigned: where char is signed, the bytes of non-ASCII UTF-8 text
    // would be negative and count as below 0x20.
    for (unsigned char c : s)
      if (c < 0x20 || c == 0x7F) return true;
    return false;
  };
  if (v.is_string()) return bad(v.get_ref<const std::string&>());
  if (v.is_array())
    for (const auto& e : v)
      if (e.is_string() && bad(e.get_ref<const std::string&>())) return true;
  return false;
}

std::string arg_error(std::string_view key, std::string_view command, const std::string& why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why;
}

}  // namespace

Result<InvokeArgs> parse_invoke_args(std::string_view text) {
  InvokeArgs out;
  if (text.empty()) return out;
  // Keys repeated inside an argument's value are remembered: records refuse them.
  std::vector<std::set<std::string>> seen;
  std::string top_key;
  // `seen` holds one set of keys per open object. In {"a":{"x":1,"x":2}} the key a has depth 1 and
  // becomes top_key; the second x, at depth 2, fails to insert and is noted under a. Only the
  // first repeat per argument is kept, and a repeated top-level key is not noted.
  auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
    switch (ev) {
      case Json::parse_event_t::object_start: seen.emplace_back(); break;
      case Json::parse_event_t::object_end: if (!seen.empty()) seen.pop_back(); break;
      case Json::parse_event_t::key: {
        auto k = parsed.get<std::string>();
        if (depth == 1) top_key = k;
        if (!seen.empty() && !seen.back().insert(k).second && depth > 1 && !out.duplicates.count(top_key))
          out.duplicates[top_key] = "duplicate field `" + k + "`";
        break;
      }
      default: break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    out.value = Json::parse(text, cb);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  OSTREL_CHECK(nothing_after_document(text));
  return out;
}

// Arguments are checked in declared order and the first failure is the one reported. Each declared
// key ends up in the result, null when an optional one was not given, and undeclared keys are
// ignored. A value that is not an object counts as having no arguments at all.
Result<Args> decode_args(const CommandSpec& entry, const InvokeArgs& in) {
  Json out = Json::object();
  const Json& a = in.value;
  bool is_obj = a.is_object();
  for (const auto& p : entry.args) {
    std::string key(p.key);
    std::string cmd(entry.name);
    // Tested inside the loop, so a command that declares no arguments still runs with a bytes
    // payload.
    if (in.bytes_payload)
      return fail(arg_error(key, cmd,
                            "command " + cmd + " expected a value for key " + key +
                                " but the IPC call used a bytes payload"));
    bool optional = is_optional(p.kind);
    const Json* v = nullptr;
    if (is_obj) {
      auto it = a.find(key);
      if (it != a.end()) v = &*it;
    }
    // Null counts as missing only for optional kinds. For a required Text argument it goes on to
    // the type check and gives "invalid type: null, expected a string".
    if (!v || (optional && v->is_null())) {
      if (optional) {
        out[key] = nullptr;
        continue;
      }
      return fail(arg_error(key, cmd, "command " + cmd + " missing required key " + key));
    }
    Result<Json> checked = fail("");
    auto dup = in.duplicates.find(key);
    const std::string* dup_text = dup == in.duplicates.end() ? nullptr : &dup->second;
    switch (p.kind) {
      case K::Text:
      case K::OptText:
      case K::Path:
      case K::OptPath: checked = check_text(*v); break;
      case K::Bool:
      case K::OptBool: checked = check_bool(*v); break;
      case K::U32:
      case K::OptU32: checked = check_u32(*v); break;
      case K::Record:
      // The spec is dereferenced unchecked: an ArgSpec of a record kind must carry a record
      // pointer.
      case K::OptRecord: checked = decode_record(*p.record, *v, dup_text); break;
      case K::RecordList:
      case K::TextList:
      case K::PathList: {
        if (!v->is_array()) {
          checked = fail(invalid_type(*v, "a sequence"));
          break;
        }
        Json list = Json::array();
        bool bad = false;
        for (const auto& e : *v) {
          auto r = p.kind == K::RecordList ? decode_record(*p.record, e, dup_text) : check_text(e);
          if (!r) {
            checked = std::move(r).take_error();
            bad = true;
            break;
          }
          list.push_back(std::move(r).value());
        }
        if (!bad) checked = std::move(list);
        break;
      }
    }
    // Runs after the type check, so the value is known to be a string or a list of strings, and
    // `checked` is tested first because a failed result has no value to look at.
    if (checked && is_path(p.kind) && has_control_char(*checked))
      checked = fail("a path or file name with a NUL or control character");
    if (!checked) return checked.reworded(arg_error(key, cmd, checked.error()));
    out[key] = std::move(checked).value();
  }
  return Args(std::move(out));
}

// The reference points into this Args and lives no longer than it does. Asking for a key the
// command did not declare makes at() throw, which Dispatcher::run turns into an error answer.
const std::string& Args::text(const std::string& key) const { return v_.at(key).get_ref<const std::string&>(); }
std::optional<std::string> Args::opt_text(const std::string& key) const {
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}
bool Args::flag(const std::string& key) const { return v_.at(key).get<bool>(); }
std::optional<bool> Args::opt_flag(const std::string& key) const {
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return std::nullopt;
  return it->get<bool>();
}
uint32_t Args::u32(const std::string& key) const { return v_.at(key).get<uint32_t>(); }
std::optional<uint32_t> Args::opt_u32(const std::string& key) const {
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return std::nullopt;
  return it->get<uint32_t>();
}
const Json& Args::record(const std::string& key) const { return v_.at(key); }
// Null for an argument not given; otherwise a pointer into this Args, not a copy.
const Json* Args::opt_record(const std::string& key) const {
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}
std::vector<std::string> Args::text_list(const std::string& key) const {
  return v_.at(key).get<std::vector<std::string>>();
}

std::string unexpected_value_text(const Json& v) { return unexpected(v); }

Dispatcher::Dispatcher(App& app) : app_(app) {}

// The spec keeps string views for the command name and argument keys, so their text must outlive
// the dispatcher.
void Dispatcher::bind(CommandSpec decl, CommandFn fn) {
  std::string name(decl.name);
  auto [it, fresh] = bound_.try_emplace(name, Bound{std::move(decl), std::move(fn)});
  if (!fresh) std::abort();  // two modules claim one name
  order_.push_back(&it->second);
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto it = bound_.find(name);
  return it == bound_.end() ? nullptr : &it->second.decl;
}

std::vector<const CommandSpec*> Dispatcher::commands() const {
  std::vector<const CommandSpec*> out;
  out.reserve(order_.size());
  for (const Bound* b : order_) out.push_back(&b->decl);
  return out;
}

std::string Dispatcher::not_found_text(const std::string& name) { return "Command " + name + " not found"; }

// True means the command was found, not that it succeeded or has finished. An Immediate command
// runs on the calling thread and has answered by the time this returns, so the call must come from
// the main thread.
bool Dispatcher::invoke(const std::string& name, InvokeArgs args, Responder respond) {
  auto found = bound_.find(name);
  if (found == bound_.end()) return false;
  const Bound* entry = &found->second;
  if (entry->decl.runs == R::Immediate) {
    run(*entry, args, respond);
    return true;
  }
  // Answers of tasks go back through the main thread, in the order produced.
  Responder on_main = [this, respond](bool ok, Answer a) {
    app_.loop().post([respond, ok, a = std::move(a)]() mutable { respond(ok, std::move(a)); });
  };
  auto job = [this, entry, args = std::move(args), on_main] {
    try {
      run(*entry, args, on_main);
    } catch (...) {
      // run already answers for exceptions from the command's body; this catches what is thrown
      // elsewhere in it, such as while decoding. The text goes out without the clipping that run
      // applies.
      on_main(false, Answer{dump_compact(Json(describe_panic(std::current_exception()))), std::nullopt});
    }
  };
  // A whole-job command goes straight to the blocking pool; the others run on a
  // worker and hand their single steps to the pool themselves.
  if (entry->decl.runs == R::Blocking) app_.runtime().blocking_pool().submit(std::move(job));
  else app_.runtime().spawn(std::move(job));
  return true;
}

namespace {

// An error text repeats at most the first kQuotedArgumentBytes of each long
// string argument (a 1 MB name would otherwise come back whole).
std::string with_arguments_clipped(std::string text, const Json& args) {
  // Pointers into `args`, which stays unchanged while they are used. Only strings that are
  // arguments themselves or direct elements of an array argument are collected, not those inside
  // records.
  std::vector<const std::string*> long_ones;
  auto note = [&](const Json& v) {
    if (v.is_string() && v.get_ref<const std::string&>().size() > kQuotedArgumentBytes)
      long_ones.push_back(&v.get_ref<const std::string&>());
  };
  if (args.is_object())
    for (const auto& v : args) {
      note(v);
      if (v.is_array())
        for (const auto& e : v) note(e);
    }
  // The longest first: a shorter argument may be a piece of a longer one.
  std::sort(long_ones.begin(), long_ones.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  for (const std::string* s : long_ones) {
    const std::string short_form = clipped(*s, kQuotedArgumentBytes);
    // The search resumes behind the inserted short form, so replaced text is not searched again: a
    // match at 10 replaced by 50 bytes continues at 60.
    for (size_t at = text.find(*s); at != std::string::npos; at = text.find(*s, at + short_form.size()))
      text.replace(at, s->size(), short_form);
  }
  return text;
}

}  // namespace

Answer error_answer(const Error& e) {
  // The page chooses its own way only for a file it must send the player to
  // the catalogue's site for; every other failure is its text.
  if (e.kind == ErrorKind::Blocked) return Answer::of(Json{{"message", e.message}, {"kind", "blocked"}});
  return Answer::of(Json(e.message));
}

// Each path through here answers once: a decoding error, an exception from the body, a failed
// result or a success.
void Dispatcher::run(const Bound& entry, const InvokeArgs& in, const Responder& respond) {
  auto error = [&](const std::string& text, ErrorKind kind = ErrorKind::Other) {
    respond(false, error_answer(Error{with_arguments_clipped(text, in.value), kind}));
  };
  auto decoded = decode_args(entry.decl, in);
  if (!decoded) return error(decoded.error());
  Result<Answer> r = fail("");
  try {
    r = entry.fn(app_, *decoded);
  } catch (...) {
    return error(describe_panic(std::current_exception()));
  }
  // Only a failure the command itself returns keeps its kind, so the Blocked form of error_answer
  // cannot come from decoding or from an exception. The success answer is sent outside the try
  // block, so an exception from the responder is not taken for one from the command.
  if (!r) return error(r.error(), r.kind());
  respond(true, std::move(r).value());
}

namespace {

// These names, like those of kind_name, are part of what the page reads, so changing one changes
// the contract.
std::string_view runs_name(Runs r) {
  switch (r) {
    case R::Immediate: return "immediate";
    case R::Task: return "task";
    case R::Blocking: return "blocking";
    case R::TaskWithBlockingSteps: return "taskWithBlockingSteps";
  }
  return "";
}

// The kind without its optional mark, as the page names its values.
std::string_view kind_name(Kind k) {
  switch (k) {
    case K::Text:
    case K::OptText: return "text";
    case K::Path:
    case K::OptPath: return "path";
    case K::Bool:
    case K::OptBool: return "bool";
    case K::U32:
    case K::OptU32: return "u32";
    case K::Record:
    case K::OptRecord: return "record";
    case K::RecordList: return "recordList";
    case K::TextList: return "textList";
    case K::PathList: return "pathList";
  }
  return "";
}

}  // namespace

// Lists commands in binding order. An OptU32 argument "limit" becomes
// {"key":"limit","kind":"u32","optional":true}; a record argument adds the record's name but not
// its fields.
OrderedJson commands_json(const Dispatcher& d) {
  OrderedJson out = OrderedJson::array();
  for (const CommandSpec* c : d.commands()) {
    OrderedJson args = OrderedJson::array();
    for (const ArgSpec& a : c->args) {
      OrderedJson arg = {{"key", std::string(a.key)}, {"kind", std::string(kind_name(a.kind))}, {"optional", is_optional(a.kind)}};
      if (a.record) arg["record"] = std::string(a.record->name);
      args.push_back(std::move(arg));
    }
    out.push_back({{"name", std::string(c->name)}, {"runs", std::string(runs_name(c->runs))}, {"args", std::move(args)}});
  }
  return out;
}

}  // namespace ostrel
