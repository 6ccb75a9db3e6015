// Downloads of catalogue content that is published with a SHA-1: the body is
// streamed into the download's own side file (side_file.h) while it is hashed,
// accepted only when its digest (and size, when known) matches, and put in
// place by a rename. A body without a known size stops at 1 GiB.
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

// A target that already holds the expected content is left alone without a
// request. Otherwise up to three attempts; a body whose size, SHA-1 or (when
// given) SHA-512 differs is never written. The digests are compared as given,
// so callers lower-case digests taken from outside data. Calls for one target
// within this process run one after another.
// Errors: "не скачался ({last cause})" after three failed attempts;
// "{folder}: {system}", "{part file}: {system}", "{target}: {system}" for the
// file steps, which are not retried.
// `allow`, when given, is asked of the address and of every redirect (http.h).
Status download_verified(const HttpClient& client, std::string_view url, const std::filesystem::path& target,
                         std::string_view sha1, std::optional<uint64_t> size,
                         std::optional<std::string> sha512 = std::nullopt, const UrlCheck& allow = {});

// A file a catalogue names (a mod, pack, resource pack or shader): only from the
// catalogue file hosts (allowed_download_url), and only through redirects that
// stay on them (allowed_download_hop). Another address fails at once with
// "{file name} скачивается с недопустимого сайта".
Status download_catalogue_file(const HttpClient& client, std::string_view url, const std::filesystem::path& target,
                               std::string_view sha1, std::optional<uint64_t> size,
                               std::optional<std::string> sha512 = std::nullopt);

}  // namespace ostrel
