/*
 * Keeps one fixed table of outside services and answers every question about their addresses from
 * it. An address is either built up from service_url, or arrives complete and is moved by
 * rebase_url; both ask service_override, so one environment variable steers both. The host checks
 * go through https_host and compare exact text with the host in use and the default one, which
 * lets an address pass whether or not it has been moved yet. Nothing is kept here between calls,
 * so no order of calls is needed.
 */
#include "core/services.h"

#include <array>

#include "core/text.h"
#include "platform/platform.h"

namespace ostrel {

namespace {

using S = Service;

// Rows are found by searching on the service value, so their order is free, but each enumerator
// needs its row or service_info aborts. A default base must not end in '/': rebase_url looks at
// the character right after the base, and for a base with a slash that would be the first letter
// of the path, so nothing but the bare base would ever be moved.
constexpr std::array kServices = {
    ServiceInfo{S::MojangMeta, "MOJANG_META", "https://piston-meta.mojang.com",
                "Mojang version manifest, version JSONs, Java runtime index"},
    ServiceInfo{S::MojangData, "MOJANG_DATA", "https://piston-data.mojang.com",
                "Mojang client jars and Java runtime files"},
    ServiceInfo{S::MojangLauncher, "MOJANG_LAUNCHER", "https://launcher.mojang.com",
                "Mojang files of older version JSONs"},
    ServiceInfo{S::MojangLauncherMeta, "MOJANG_LAUNCHERMETA", "https://launchermeta.mojang.com",
                "Mojang metadata of older version JSONs"},
    ServiceInfo{S::Libraries, "LIBRARIES", "https://libraries.minecraft.net", "game libraries"},
    ServiceInfo{S::Resources, "RESOURCES", "https://resources.download.minecraft.net",
                "asset objects"},
    ServiceInfo{S::FabricMeta, "FABRIC_META", "https://meta.fabricmc.net", "Fabric metadata"},
    ServiceInfo{S::FabricMaven, "FABRIC_MAVEN", "https://maven.fabricmc.net", "Fabric libraries"},
    ServiceInfo{S::ForgeFiles, "FORGE_FILES", "https://files.minecraftforge.net",
                "Forge promotions"},
    ServiceInfo{S::ForgeMaven, "FORGE_MAVEN", "https://maven.minecraftforge.net",
                "Forge installers"},
    ServiceInfo{S::NeoForgeMaven, "NEOFORGE_MAVEN", "https://maven.neoforged.net",
                "NeoForge versions and installers"},
    ServiceInfo{S::MicrosoftLogin, "MICROSOFT_LOGIN", "https://login.live.com",
                "Microsoft account sign-in"},
    ServiceInfo{S::MicrosoftOnline, "MICROSOFT_ONLINE", "https://login.microsoftonline.com",
                "Microsoft online sign-in pages"},
    ServiceInfo{S::MicrosoftWeb, "MICROSOFT_WEB", "https://www.microsoft.com",
                "Microsoft device-login page"},
    ServiceInfo{S::MicrosoftWebBare, "MICROSOFT_WEB_BARE", "https://microsoft.com",
                "Microsoft device-login page, bare host"},
    ServiceInfo{S::XboxUserAuth, "XBOX_USER_AUTH", "https://user.auth.xboxlive.com",
                "Xbox Live user authentication"},
    ServiceInfo{S::Xsts, "XSTS", "https://xsts.auth.xboxlive.com", "XSTS authorisation"},
    ServiceInfo{S::MinecraftServices, "MINECRAFT_SERVICES", "https://api.minecraftservices.com",
                "Minecraft services (login, profile)"},
    ServiceInfo{S::MojangApi, "MOJANG_API", "https://api.mojang.com", "Mojang profile lookup"},
    ServiceInfo{S::MojangSession, "MOJANG_SESSION", "https://sessionserver.mojang.com",
                "Mojang session profiles"},
    ServiceInfo{S::MojangTextures, "MOJANG_TEXTURES", "https://textures.minecraft.net",
                "Mojang skin images"},
    ServiceInfo{S::ElyBy, "ELYBY", "https://ely.by", "community skin service"},
    ServiceInfo{S::ElyBySkinSystem, "ELYBY_SKINSYSTEM", "https://skinsystem.ely.by",
                "community skin service, textures"},
    ServiceInfo{S::ModrinthApi, "MODRINTH_API", "https://api.modrinth.com", "Modrinth API"},
    ServiceInfo{S::ModrinthCdn, "MODRINTH_CDN", "https://cdn.modrinth.com", "Modrinth files"},
    ServiceInfo{S::CurseForgeApi, "CURSEFORGE_API", "https://api.curseforge.com",
                "CurseForge API"},
    ServiceInfo{S::ForgeCdnEdge, "FORGECDN_EDGE", "https://edge.forgecdn.net",
                "CurseForge files"},
    ServiceInfo{S::ForgeCdnMediaFilez, "FORGECDN_MEDIAFILEZ", "https://mediafilez.forgecdn.net",
                "CurseForge files"},
    ServiceInfo{S::ForgeCdnMedia, "FORGECDN_MEDIA", "https://media.forgecdn.net",
                "CurseForge files and images"},
    ServiceInfo{S::GitHub, "GITHUB", "https://github.com", "GitHub (pack files, releases)"},
    ServiceInfo{S::GitHubRaw, "GITHUB_RAW", "https://raw.githubusercontent.com",
                "GitHub raw files (pack files)"},
    ServiceInfo{S::GitLab, "GITLAB", "https://gitlab.com", "GitLab (pack files)"},
    ServiceInfo{S::GitHubObjects, "GITHUB_OBJECTS", "https://objects.githubusercontent.com",
                "GitHub release files (after a redirect)"},
    ServiceInfo{S::GitHubReleaseAssets, "GITHUB_RELEASE_ASSETS", "https://release-assets.githubusercontent.com",
                "GitHub release files (after a redirect)"},
    ServiceInfo{S::LauncherContent, "LAUNCHER_CONTENT", "https://launchercontent.mojang.com",
                "news and patch notes"},
    ServiceInfo{S::DnsOverHttps, "DNS_OVER_HTTPS", "https://cloudflare-dns.com",
                "DNS-over-HTTPS resolver"},
    ServiceInfo{S::ChatCompletion, "OPENROUTER", "https://openrouter.ai",
                "chat-completion service"},
    ServiceInfo{S::UpdateFeed, "UPDATE",
                "https://github.com/ostrel-vizovide/ostrel-vizovide/releases/latest/download/update.json",
                "the launcher's update feed"},
    ServiceInfo{S::MinecraftWeb, "MINECRAFT_WEB", "https://www.minecraft.net", "link: game site"},
    ServiceInfo{S::MinecraftWebBare, "MINECRAFT_WEB_BARE", "https://minecraft.net",
                "link: game site, bare host"},
    ServiceInfo{S::MinecraftFeedback, "MINECRAFT_FEEDBACK", "https://feedback.minecraft.net",
                "link: feedback site"},
    ServiceInfo{S::MinecraftHelp, "MINECRAFT_HELP", "https://help.minecraft.net",
                "link: help site"},
    ServiceInfo{S::ModrinthWeb, "MODRINTH_WEB", "https://modrinth.com", "link: Modrinth"},
    ServiceInfo{S::CurseForgeWeb, "CURSEFORGE_WEB", "https://www.curseforge.com",
                "link: CurseForge"},
    ServiceInfo{S::CurseForgeWebBare, "CURSEFORGE_WEB_BARE", "https://curseforge.com",
                "link: CurseForge, bare host"},
    ServiceInfo{S::CurseForgeConsole, "CURSEFORGE_CONSOLE", "https://console.curseforge.com",
                "link: CurseForge console"},
};

// Bases are joined with a remainder that brings its own '/', so an override ending in a slash
// would give a double one: "localhost:8080/" and "/v2/x" must become "localhost:8080/v2/x".
std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// The span points into the constant table, so it stays valid for the whole run.
std::span<const ServiceInfo> all_services() { return kServices; }

// The reference is to a table row and never dangles.
const ServiceInfo& service_info(Service s) {
  for (const auto& i : kServices)
    if (i.service == s) return i;
  std::abort();  // every enumerator has a row
}

// Service::ModrinthCdn has the key MODRINTH_CDN and so gives OSTREL_MODRINTH_CDN_URL. Renaming a
// key in the table therefore renames the setting users and tests rely on.
std::string service_env_var(Service s) {
  return "OSTREL_" + std::string(service_info(s).key) + "_URL";
}

// Unset and blank stay distinct here; callers that only want a usable base must test for both, as
// service_url and rebase_url do.
std::optional<std::string> service_override(Service s) {
  auto v = platform::env(service_env_var(s));
  if (!v) return std::nullopt;
  return trim_unicode(*v);
}

std::string service_url(Service s) {
  auto o = service_override(s);
  // The feed's override is a full address and is used exactly as given after trimming, since
  // nothing is appended to it. The other overrides are bases and lose their trailing slashes.
  if (o && !o->empty()) return s == Service::UpdateFeed ? *o : strip_trailing_slashes(*o);
  return std::string(service_info(s).default_url);
}

std::string https_host(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme) return {};
  auto rest = url.substr(kScheme.size());
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::string service_host(Service s) { return https_host(service_url(s)); }

std::string rebase_url(std::string_view url) {
  for (const auto& i : kServices) {
    // The feed's default is a full address rather than a base, so it cannot serve as a prefix.
    // That default lies on the GitHub base, so an override of GitHub moves it like any other
    // GitHub address.
    if (i.service == Service::UpdateFeed) continue;
    const auto& base = i.default_url;
    if (url.substr(0, base.size()) != base) continue;
    // A matching prefix is not yet the same host: "ely.by.example" also begins with "ely.by". The
    // base must end the address or be followed by a path, query or fragment. A ':' does not count,
    // so an address with an explicit port is left as it is.
    if (url.size() > base.size() && url[base.size()] != '/' && url[base.size()] != '?' &&
        url[base.size()] != '#')
      continue;
    auto o = service_override(i.service);
    if (!o || o->empty()) continue;
    // Only the base is exchanged; path, query and fragment are carried over byte for byte. With
    // GITLAB set to "localhost:9000/", "gitlab.com/a?b" becomes "localhost:9000/a?b" under the
    // override's own scheme.
    return strip_trailing_slashes(*o) + std::string(url.substr(base.size()));
  }
  return std::string(url);
}

std::optional<std::filesystem::path> extra_ca_file() {
  auto v = platform::env("OSTREL_CA_FILE");
  if (!v) return std::nullopt;
  auto t = trim_unicode(*v);
  // A variable holding only white space counts as unset, so callers never receive an empty path.
  if (t.empty()) return std::nullopt;
  return std::filesystem::path(t);
}

// When the override is plain http, service_host is empty, and so is the host of any address that
// is not HTTPS. The test for an empty host keeps those two from matching each other.
bool on_service_host(std::string_view url, Service s) {
  const std::string host = https_host(url);
  return !host.empty() && (host == service_host(s) || host == https_host(service_info(s).default_url));
}

// The list is narrower than the table: having a row does not make a service a download source. A
// new source has to be added here.
bool allowed_download_url(std::string_view url) {
  for (Service s : {Service::ModrinthCdn, Service::GitHub, Service::GitHubRaw, Service::GitLab})
    if (on_service_host(url, s)) return true;
  return false;
}

// A release file host is accepted only as a redirect's goal. An address that names it directly
// passes here but fails allowed_download_url, so the first address of a download must be asked
// there.
bool allowed_download_hop(std::string_view url) {
  return allowed_download_url(url) || on_service_host(url, Service::GitHubObjects) ||
         on_service_host(url, Service::GitHubReleaseAssets);
}

}  // namespace ostrel
