// level.dat: one NBT document (read by the servers module's NBT reader) inside
// a gzip stream. The decompressed size is bounded, so a small hostile file
// cannot fill the memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "servers/nbt.h"

namespace ostrel {

inline constexpr uint64_t kMaxLevelDatBytes = 32ull << 20;
// The world list reads a few tags near the top; Data.Version.Name is the deepest.
inline constexpr int kLevelDatKeepDepth = 3;

// A gzip stream decompressed whole; plain or zlib-wrapped data is refused.
Result<std::string> gunzip(std::string_view bytes, uint64_t max_bytes = kMaxLevelDatBytes);
// The document of a gzip-compressed NBT file, at most kMaxLevelDatBytes either way.
Result<servers::NbtRoot> read_gzip_nbt(const std::filesystem::path& path, const servers::NbtLimits& limits = {});

}  // namespace ostrel
