/*
 * Fills fixed tables of names, paths and separators for two systems and maps machine names to the
 * architecture names those tables use. Each call returns a fresh copy, so a caller can change
 * fields without touching another's.
 */
#include "platform/target.h"

namespace ostrel::platform {

Target linux_x64_target() {
  Target t;
  t.os_name = "linux";
  t.arch = "x86_64";
  t.os_version = "6.1.0";
  t.natives_key = "linux";
  t.natives_arch = "64";
  t.runtime_platform = "linux";
  t.classpath_separator = ":";
  t.java_program = "bin/java";
  t.java_console = "bin/java";
  t.java_names = {"java"};
  t.java_vendor_dirs = {"/usr/lib/jvm"};
  t.path_list_separator = ':';
  t.dir_separator = '/';
  t.case_insensitive_paths = false;
  return t;
}

Target windows_x64_target() {
  Target t;
  t.os_name = "windows";
  t.arch = "x86_64";
  t.os_version = "10.0";
  t.natives_key = "windows";
  t.natives_arch = "64";
  t.runtime_platform = "windows-x64";
  t.classpath_separator = ";";
  t.java_program = "bin/javaw.exe";
  t.java_console = "bin/java.exe";
  t.java_names = {"java.exe", "javaw.exe", "java"};
  t.java_vendor_dirs = {"C:\\Program Files\\Java", "C:\\Program Files\\Eclipse Adoptium",
                        "C:\\Program Files\\Microsoft", "C:\\Program Files\\Zulu",
                        "C:\\Program Files\\BellSoft"};
  t.path_list_separator = ';';
  t.dir_separator = '\\';
  t.case_insensitive_paths = true;
  return t;
}

std::string arch_of_machine(std::string_view m) {
  if (m == "x86_64" || m == "amd64") return "x86_64";
  if (m == "aarch64" || m == "arm64") return "arm64";
  // Takes "i386" to "i686": four characters with the third and fourth "86".
  if (m == "x86" || (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86")) return "x86";
  // Must come after the "arm64" test, which this prefix would also match; "armv7l" ends here as
  // "arm32".
  if (m.starts_with("arm")) return "arm32";
  return std::string(m);
}

}  // namespace ostrel::platform
