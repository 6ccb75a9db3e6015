// Downloads of catalogue content that is published with a SHA-1: the one
// download path (download_engine.h) with the digests to judge the body by. A
// body without a known size stops at 1 GiB.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace ostrel {

inline constexpr const char* kDigestMismatch = "файл не совпал с контрольной суммой";

// A target already there and right (body_judge.h) is left alone without a
// request. Otherwise a batch of one through the client's download engine (up
// to three attempts); a body whose size, SHA-1 or (when given) SHA-512
// differs is never written. Digests in any case. Calls for one target within
// this process run one after another.
// Errors: "не скачался ({cause})" after three failed attempts, the cause
// kDigestMismatch for a body of the wrong size or digest (kind Integrity);
// "{folder}: {system}", "{part file}: {system}", "{target}: {system}" for the
// file steps (kind Io), which are not retried.
// `allow`, when given, is asked of the address and of every redirect (http.h).
Status download_verified(const HttpClient& client, std::string_view url, const std::filesystem::path& target,
                         std::string_view sha1, std::optional<uint64_t> size,
                         std::optional<std::string> sha512 = std::nullopt, const UrlCheck& allow = {});

// A file a catalogue names (a mod, pack, resource pack or shader): only from the
// catalogue file hosts (allowed_download_url), and only through redirects that
// stay on them (allowed_download_hop). Another address fails at once with
// "{file name} скачивается с недопустимого сайта" (kind Refused).
Status download_catalogue_file(const HttpClient& client, std::string_view url, const std::filesystem::path& target,
                               std::string_view sha1, std::optional<uint64_t> size,
                               std::optional<std::string> sha512 = std::nullopt);

}  // namespace ostrel
