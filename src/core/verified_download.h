// Downloads of catalogue content that is published with a SHA-1: the body is
// accepted only when its digest (and size, when known) matches, and reaches the
// target through "<target>.part" and a rename.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

class HttpClient;

inline constexpr const char* kDigestMismatch = "файл не совпал с контрольной суммой";

// A target that already holds the expected content is left alone without a
// request. Otherwise up to three attempts; a body whose size, SHA-1 or (when
// given) SHA-512 differs is never written. The digests are compared as given,
// so callers lower-case digests taken from outside data. Calls for one target
// within this process run one after another.
// Errors: "не скачался ({last cause})" after three failed attempts;
// "{folder}: {system}", "{part file}: {system}", "{target}: {system}" for the
// file steps, which are not retried.
Status download_verified(const HttpClient& client, std::string_view url, const std::filesystem::path& target,
                         std::string_view sha1, std::optional<uint64_t> size,
                         std::optional<std::string> sha512 = std::nullopt);

}  // namespace ostrel
