// The machine the launcher installs and runs the game for. Game logic is handed
// one of these instead of asking the compiler which system it is built for, so
// the tables of every system stay testable on any of them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::platform {

struct Target {
  std::string os_name;             // `os.name` of library and argument rules
  std::string arch;                // the machine's architecture ("x86_64", "x86", "arm64", "arm32")
  std::string os_version;          // what `os.version` rules match (the kernel release on Linux)
  std::string natives_key;         // key of a library's `natives` object
  std::string natives_arch;        // what "${arch}" in a natives classifier stands for
  std::string runtime_platform;    // platform key of Mojang's Java runtime index
  std::string classpath_separator; // between class-path entries
  std::string java_program;        // the launched Java, relative to a Java home
  std::string java_console;        // the Java whose output can be read, relative to a Java home
  std::vector<std::string> java_names;  // file names accepted as a chosen Java (lower case)
  std::vector<std::string> java_vendor_dirs;  // folders whose sub-folders are Java homes
  char path_list_separator = ':';  // between the folders of PATH
  char dir_separator = '/';
  bool case_insensitive_paths = false;
};

// The machine this process runs on.
const Target& current_target();

// A typical machine of each kind; the system's version is a plausible one.
Target linux_x64_target();
Target windows_x64_target();

// "x86_64", "x86", "arm64", "arm32" for a machine name as uname(2) gives it
// ("aarch64", "i686", "armv7l"); the name itself when it is none of those.
std::string arch_of_machine(std::string_view machine);

}  // namespace ostrel::platform
