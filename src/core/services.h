// Every outside service the launcher talks to, each with its public base address
// as the default and an environment variable OSTREL_<KEY>_URL that replaces it
// (tests point services at a local server this way). Host allow-lists are
// derived from here, so an overridden service is also the one that is allowed.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class Service {
  MojangMeta,        // version manifest, version JSONs, Java runtime index
  MojangData,        // client jars, Java runtime files
  MojangLauncher,    // older file addresses in version JSONs
  MojangLauncherMeta,
  Libraries,         // game libraries
  Resources,         // asset objects
  FabricMeta,
  FabricMaven,
  ForgeFiles,        // promotions_slim.json
  ForgeMaven,
  NeoForgeMaven,
  MicrosoftLogin,    // Microsoft account sign-in (device code, tokens)
  MicrosoftOnline,   // Microsoft online sign-in host (allowed login pages)
  MicrosoftWeb,      // the device-login page's site
  MicrosoftWebBare,
  XboxUserAuth,
  Xsts,
  MinecraftServices,
  MojangApi,         // profile lookup by name
  MojangSession,     // session profile
  MojangTextures,    // skin images
  ElyBy,             // community skin service, main host
  ElyBySkinSystem,   // community skin service, textures records
  ModrinthApi,
  ModrinthCdn,
  CurseForgeApi,
  ForgeCdnEdge,
  ForgeCdnMediaFilez,
  ForgeCdnMedia,
  GitHub,
  GitHubRaw,
  GitLab,
  GitHubObjects,     // where GitHub's release downloads redirect to
  GitHubReleaseAssets,
  LauncherContent,   // news, patch notes, articles, images
  DnsOverHttps,
  ChatCompletion,    // the modpack proposal
  UpdateFeed,        // full address of the launcher's own feed
  MinecraftWeb,      // web sites the interface may open
  MinecraftWebBare,
  MinecraftFeedback,
  MinecraftHelp,
  ModrinthWeb,
  CurseForgeWeb,
  CurseForgeWebBare,
  CurseForgeConsole,
};

struct ServiceInfo {
  Service service;
  std::string_view key;          // OSTREL_<key>_URL
  std::string_view default_url;  // scheme and host, no trailing '/' (the feed: a full address)
  std::string_view what;
};

std::span<const ServiceInfo> all_services();
const ServiceInfo& service_info(Service s);

// "OSTREL_<KEY>_URL"
std::string service_env_var(Service s);
// The override as set (trimmed), or nothing when the variable is unset. A blank
// value is answered as the empty text, for the few callers to whom that means something.
std::optional<std::string> service_override(Service s);
// The base address in use: a non-blank override (without a trailing '/'), else the default.
std::string service_url(Service s);
// The host text of the base in use, as allow-lists compare it: what follows
// "https://" up to the first '/', '?' or '#' (a port stays part of it).
std::string service_host(Service s);
// The same rule for any address; empty when it does not start with "https://".
std::string https_host(std::string_view url);

// Whether the address is HTTPS on the service's host: the one in use, or its
// public one, which every request moves to the one in use (rebase_url).
bool on_service_host(std::string_view url, Service s);

// HTTPS on exactly one of the hosts catalogue files may come from: Modrinth's
// CDN, GitHub, GitHub's raw files and GitLab (each as its service setting names
// it). No port, user part or change of case.
bool allowed_download_url(std::string_view url);
// The same hosts, and those GitHub's release downloads redirect to: asked of
// every address a download's redirects lead to.
bool allowed_download_hop(std::string_view url);

// An address that starts with a service's default base is moved to that
// service's overridden base; anything else comes back unchanged. Every request
// moves its address so (RequestPolicy, http.h); an address shown rather than
// fetched (the sign-in page) is moved where it is read.
std::string rebase_url(std::string_view url);

// OSTREL_CA_FILE: a PEM bundle of extra certificate authorities that the HTTP
// client trusts besides the system's; nothing when unset or blank.
std::optional<std::filesystem::path> extra_ca_file();

}  // namespace ostrel
