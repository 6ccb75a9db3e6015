/*
 * Builds the argument list for the game process from a version profile, a launch request and an
 * identity. The inputs first become a placeholder table, and each template from the profile is
 * then expanded against it while its rules are checked for the target system. The order of the
 * list matters: JVM options, main class, game arguments, server. The profile, request and target
 * pointers are dereferenced without a test, so they must be set before the builders are called. A
 * separate function renders the finished list as one line for diagnostics with the token masked.
 */
#include "game/launch_args.h"

#include "core/text.h"
#include "game/libraries.h"

namespace ostrel::game {

// A name set twice keeps the later value.
void set_placeholder(PlaceholderTable& table, const std::string& name, const std::string& value) {
  table[name] = value;
}

std::string expand_arguments(std::string_view text, const PlaceholderTable& table) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("${", i);
    // An opener without a closing brace ends the loop, and the rest of the text is copied
    // unchanged after it.
    if (open == std::string_view::npos) break;
    size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    // The innermost opener before the brace, so "${a ${b}}" still sees ${b}.
    size_t inner = text.rfind("${", close);
    // In "${a ${b}}" the first brace closes at b, so "${a " is copied as it stands, b is looked
    // up, and the last brace follows as plain text.
    out.append(text.substr(i, inner - i));
    std::string_view name = text.substr(inner + 2, close - inner - 2);
    auto it = table.find(name);
    if (it != table.end()) out += it->second;
    else out.append(text.substr(inner, close - inner + 1));
    // Scanning resumes after the brace in the source text, never in the output, so a player name
    // that contains "${" is not expanded.
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

// Plain strings are always taken; objects pass through their rules first. Entries of other shapes
// are skipped without an error.
void collect_arguments(const std::vector<Json>& entries, const PlaceholderTable& table,
                       const platform::Target& target, std::vector<std::string>& out) {
  for (const Json& e : entries) {
    if (e.is_string()) {
      out.push_back(expand_arguments(e.get<std::string>(), table));
      continue;
    }
    if (!e.is_object()) continue;
    auto rules = e.find("rules");
    if (!rule_allows(rules == e.end() ? nullptr : &*rules, target)) continue;
    auto v = e.find("value");
    if (v == e.end()) continue;
    if (v->is_string()) {
      out.push_back(expand_arguments(v->get<std::string>(), table));
    } else if (v->is_array()) {
      // Each string of the array stays a separate argument, so an option and its value are not
      // glued together.
      for (const Json& s : *v)
        if (s.is_string()) out.push_back(expand_arguments(s.get<std::string>(), table));
    }
  }
}

bool supplies_class_path(const std::vector<Json>& jvm_entries, const platform::Target& target) {
  // An empty table leaves every placeholder as written.
  std::vector<std::string> raw;
  // Uses the same rule filter as the real build, so a class path meant only for another system
  // does not count.
  collect_arguments(jvm_entries, {}, target, raw);
  for (const auto& a : raw)
    if (a == "-cp" || a == "-classpath" || a == "--class-path" || a.starts_with("--class-path=") ||
        a.find("${classpath}") != std::string::npos)
      return true;
  return false;
}

namespace {

bool is_port(std::string_view p) {
  if (p.starts_with('+')) p.remove_prefix(1);
  // At most seven characters keeps v at 9999999 or less, well within 32 bits, before the range
  // test. A leading plus is not counted.
  if (p.empty() || p.size() > 7) return false;
  uint32_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v <= 65535;
}

}  // namespace

// Never fails: text that does not split cleanly becomes the host as a whole, with port 25565.
// "[::1]:25570" gives host ::1 and port 25570.
ServerTarget parse_server_address(std::string_view s) {
  // A bracketed IPv6 literal: the brackets hold colons of their own.
  if (s.starts_with('[')) {
    size_t close = s.find(']');
    if (close != std::string_view::npos && close > 1) {
      std::string host(s.substr(1, close - 1));
      std::string_view rest = s.substr(close + 1);
      if (rest.empty()) return {host, "25565"};
      if (rest.starts_with(':') && is_port(rest.substr(1))) return {host, std::string(rest.substr(1))};
    }
    return {std::string(s), "25565"};
  }
  size_t colon = s.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view host = s.substr(0, colon), port = s.substr(colon + 1);
    // A colon left in the host means a bare IPv6 address: "::1" would otherwise split into ":" and
    // port 1. A port out of range, as in "host:70000", also leaves the text whole.
    if (is_port(port) && host.find(':') == std::string_view::npos) return {std::string(host), std::string(port)};
  }
  return {std::string(s), "25565"};
}

// The lower bound of 1 keeps the maximum heap above the fixed 512 MB initial heap; a JVM refuses
// to start when the initial heap is the larger.
uint32_t memory_gb(uint32_t ram_gb) { return ram_gb == 0 ? 1 : ram_gb > 64 ? 64 : ram_gb; }

PlaceholderTable placeholder_table(const ArgumentInputs& in) {
  const VersionProfile& p = *in.profile;
  const LaunchIdentity& who = in.identity;
  PlaceholderTable t;
  set_placeholder(t, "auth_player_name", who.name);
  set_placeholder(t, "version_name", p.id);
  set_placeholder(t, "game_directory", path_text(in.instance_dir));
  set_placeholder(t, "assets_root", path_text(in.game_dir / "assets"));
  set_placeholder(t, "game_assets", path_text(in.game_assets));
  set_placeholder(t, "assets_index_name", p.assets);
  set_placeholder(t, "auth_uuid", who.uuid);
  set_placeholder(t, "auth_access_token", who.access_token);
  // For an account the session string contains the access token, so masking has to search inside
  // arguments, not compare whole ones.
  set_placeholder(t, "auth_session", who.account ? "token:" + who.access_token + ":" + who.uuid : "0");
  set_placeholder(t, "auth_xuid", "0");
  set_placeholder(t, "clientid", "DeduriViruroze");
  set_placeholder(t, "user_type", who.account ? "msa" : "legacy");
  set_placeholder(t, "user_properties", "{}");
  set_placeholder(t, "version_type", p.type);
  set_placeholder(t, "natives_directory", path_text(in.natives_dir));
  set_placeholder(t, "vizovide_name", "DeduriViruroze");
  set_placeholder(t, "vizovide_version", "0.2.0");
  // What the published version JSONs actually write for the same two values.
  set_placeholder(t, "launcher_name", "DeduriViruroze");
  set_placeholder(t, "launcher_version", "0.2.0");
  set_placeholder(t, "classpath", in.class_path);
  set_placeholder(t, "classpath_separator", in.target->classpath_separator);
  set_placeholder(t, "library_directory", path_text(in.game_dir / "libraries"));
  return t;
}

std::vector<std::string> build_launch_arguments(const ArgumentInputs& in) {
  const VersionProfile& p = *in.profile;
  const LaunchRequest& q = *in.request;
  PlaceholderTable table = placeholder_table(in);
  std::vector<std::string> args;

  args.push_back("-Xmx" + std::to_string(memory_gb(q.ram_gb)) + "G");
  args.push_back("-Xms512M");
  // The request's own JVM arguments follow the memory flags, so a repeated -Xmx among them wins,
  // as HotSpot takes the last one.
  args.insert(args.end(), q.jvm_args.begin(), q.jvm_args.end());
  collect_arguments(p.jvm_arguments, table, *in.target, args);
  // Versions before the argument lists, and loader profiles that add a JVM
  // argument on top of them, still need the natives folder and the class path.
  if (!supplies_class_path(p.jvm_arguments, *in.target)) {
    // The natives path and class path are added as a pair, and only when the profile's own entries
    // bring no class path.
    args.push_back(expand_arguments("-Djava.library.path=${natives_directory}", table));
    args.push_back("-cp");
    args.push_back(table.at("classpath"));
  }
  if (in.logging_argument) args.push_back(*in.logging_argument);

  // Everything before this is read by the JVM and everything after it goes to the game, so no JVM
  // option may be added below.
  args.push_back(p.main_class);

  if (p.minecraft_arguments) {
    // Split first and expanded afterwards, so a game folder with spaces in its path remains one
    // argument.
    for (const auto& piece : split_white_space(*p.minecraft_arguments)) args.push_back(expand_arguments(piece, table));
  } else {
    collect_arguments(p.game_arguments, table, *in.target, args);
  }

  if (q.server) {
    std::string s = trim_unicode(*q.server);
    if (!s.empty()) {
      Json game_args(p.game_arguments);
      // The option's name is searched for in the serialised game arguments, which finds it at any
      // depth and regardless of rules. When present, the trimmed address is passed whole;
      // otherwise it is split into host and port.
      if (dump_compact(game_args).find("quickPlayMultiplayer") != std::string::npos) {
        args.push_back("--quickPlayMultiplayer");
        args.push_back(s);
      } else {
        ServerTarget t = parse_server_address(s);
        args.insert(args.end(), {"--server", t.host, "--port", t.port});
      }
    }
  }
  return args;
}

std::string masked_command_line(const std::string& program, const std::vector<std::string>& args,
                                std::string_view secret) {
  auto mask = [&](std::string a) {
    // "0" is the offline token, and masking it would blot out every zero in the line. An empty
    // secret matches everywhere, so the loop below would never end.
    if (secret.empty() || secret == "0") return a;
    // The step of 8 is the length of the mask, so the search continues behind the inserted
    // asterisks and finds further occurrences in the same argument.
    for (size_t pos = a.find(secret); pos != std::string::npos; pos = a.find(secret, pos + 8))
      a.replace(pos, secret.size(), "********");
    return a;
  };
  std::string line = program;
  for (const auto& a : args) line += " " + mask(a);
  return line;
}

}  // namespace ostrel::game
