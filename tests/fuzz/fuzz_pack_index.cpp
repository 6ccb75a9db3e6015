// modrinth.index.json and the CurseForge manifest as packs bring them.
#include "curseforge/manifest.h"
#include "fuzz_driver.h"
#include "mrpack/mrpack_index.h"
#include "mrpack/pack_archive.h"

int main(int argc, char** argv) {
  // One seed for each format. Adjacent raw strings join into one text, so the breaks inside a seed
  // mean nothing to the parser.
  const std::vector<std::string> seeds = {
      R"({"formatVersion":1,"game":"minecraft","versionId":"1","name":"P","dependencies":{"minecraft":"1.20.1",)"
      R"("fabric-loader":"0.15.0"},"files":[{"path":"mods/a.jar","hashes":{"sha1":"aa","sha512":"bb"},)"
      R"("env":{"client":"required","server":"optional"},"downloads":["https://cdn.modrinth.com/a.jar"],"fileSize":5}]})",
      R"({"minecraft":{"version":"1.20.1","modLoaders":[{"id":"forge-47.1.0","primary":true}]},"manifestType":)"
      R"("minecraftModpack","manifestVersion":1,"name":"P","version":"1","files":[{"projectID":1,"fileID":2,"required":true}],)"
      R"("overrides":"overrides"})",
  };
  // Both parsers get every input, whichever format it resembles, so each also meets the other's
  // documents. The results are dropped.
  return ostrel::fuzz::run(argc, argv, seeds, [](std::string_view in) {
    // Paths are tried only from an index that parsed, since there is no file list otherwise.
    if (auto idx = ostrel::mrpack::parse_mrpack_index(in))
      for (const auto& f : idx->files) (void)ostrel::mrpack::zip_entry_relative_path(f.path);
    (void)ostrel::curseforge::deserialize_manifest(in);
  });
}
