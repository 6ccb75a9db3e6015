/*
 * Builds option sets for download batches: one function sets the failure wording, the other adds
 * host rules to the options it receives and keeps their remaining settings, so the two can be
 * chained.
 */
#include "core/verified_download.h"

#include "core/fs_util.h"
#include "core/services.h"
#include "core/text.h"

namespace ostrel {

std::string published_file_failure(const DownloadJob&, const Error& cause) {
  // Whatever differs, size or digest, the body is not the published file.
  return "не скачался (" + (cause.kind == ErrorKind::Integrity ? std::string(kDigestMismatch) : cause.message) + ")";
}

DownloadEngine::BatchOptions published_file_options() {
  DownloadEngine::BatchOptions opts;
  opts.failure_text = published_file_failure;
  return opts;
}

DownloadEngine::BatchOptions from_catalogue_hosts(DownloadEngine::BatchOptions opts) {
  opts.allow = allowed_download_hop;
  // Checks the job's own address; nullopt lets the job proceed, and an Error refuses it.
  opts.refuse_job = [](const DownloadJob& job) -> std::optional<Error> {
    if (allowed_download_url(job.url)) return std::nullopt;
    return fail(ErrorKind::Refused,
                clipped(path_text(job.destination.filename()), kQuotedArgumentBytes) + " скачивается с недопустимого сайта");
  };
  return opts;
}

}  // namespace ostrel
