// How files that a catalogue publishes are fetched: the one download path
// (download_engine.h) with the hosts they may come from and the words their
// failure is told in.
#pragma once
#include <string>

#include "core/download_engine.h"
#include "core/result.h"

namespace ostrel {

inline constexpr const char* kDigestMismatch = "файл не совпал с контрольной суммой";

// A published file that did not arrive: "не скачался ({cause})", the cause
// kDigestMismatch for a body of the wrong size or digest (kind Integrity),
// whether or not the catalogue gave a digest.
std::string published_file_failure(const DownloadJob& job, const Error& cause);

// The options of a published file: its failure in those words.
DownloadEngine::BatchOptions published_file_options();

// The options with the rule of a file a catalogue names (a mod, pack, resource
// pack or shader): only from the catalogue file hosts (allowed_download_url),
// and only through redirects that stay on them (allowed_download_hop).
// Another address fails before any request with "{file name} скачивается с
// недопустимого сайта" (kind Refused).
DownloadEngine::BatchOptions from_catalogue_hosts(DownloadEngine::BatchOptions opts = {});

// A published file from the catalogue hosts, in those words.
inline DownloadEngine::BatchOptions catalogue_file_options() { return from_catalogue_hosts(published_file_options()); }

}  // namespace ostrel
