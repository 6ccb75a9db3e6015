// What the launcher needs of the operating system: environment, known folders
// and error texts. Everything in src/ reaches the system through this folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace ostrel::platform {

// The variable's value; nothing when it is unset.
std::optional<std::string> env(const std::string& name);
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// The user's home folder; nothing when it cannot be told.
std::optional<std::filesystem::path> home_dir();

// The per-user folder for application configuration (the roaming application
// data of Windows; $XDG_CONFIG_HOME or ~/.config here).
std::optional<std::filesystem::path> config_root();

// The folder the default game directory lives in: $APPDATA when set, else the
// home folder. Never relative.
std::optional<std::filesystem::path> default_game_parent();

// `n` bytes from the system's random source (for tokens and nonces).
std::string random_bytes(size_t n);

// "<system text> (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);

}  // namespace ostrel::platform

namespace ostrel::platform {

// Milliseconds since the program was loaded (for start-up measurements).
double ms_since_start();

}  // namespace ostrel::platform
