// Discord rich presence over the local Discord client's IPC endpoint: shown
// while a game runs, cleared when it exits. Every failure is silent.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ostrel::game {

// OSTREL_DISCORD_APP_ID trimmed; none when unset or blank.
std::optional<std::string> discord_app_id();

// One IPC frame: opcode and payload length (little-endian 32-bit), payload.
std::string discord_frame(uint32_t opcode, std::string_view payload);
std::string discord_handshake(const std::string& app_id);
// The SET_ACTIVITY command; no activity clears it.
std::string discord_set_activity(int pid, const std::optional<Json>& activity, const std::string& nonce);
Json discord_activity(const std::string& instance_name, const std::string& version_id, uint64_t start_ms);
// A random version-4 UUID, hyphenated, lower case.
std::string random_uuid_v4();

// How long the handshake reply may take.
inline constexpr std::chrono::milliseconds kDiscordReplyLimit{5000};

// Starts the worker thread when an application id is configured.
void start_discord_presence(const std::string& instance_name, const std::string& version_id, uint64_t start_ms);
// Thread bodies (callable directly).
void discord_presence_worker(const std::string& app_id, const std::string& instance_name,
                             const std::string& version_id, uint64_t start_ms,
                             std::chrono::milliseconds reply_limit = kDiscordReplyLimit);
void clear_discord_presence();
// Starts the clearing thread.
void start_clear_discord_presence();

// Whether the process-wide client slot holds a connection.
bool discord_connected();

}  // namespace ostrel::game
