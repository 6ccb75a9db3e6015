#include "platform/target.h"

namespace ostrel::platform {

Target linux_x64_target() {
  Target t;
  t.os_name = "linux";
  t.arch = "x86_64";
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

}  // namespace ostrel::platform
