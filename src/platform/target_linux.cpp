/*
 * Takes the Linux table, then overwrites architecture and release from uname once; when uname
 * fails, the table's values stay.
 */
#include "platform/target.h"

#include <sys/utsname.h>

namespace ostrel::platform {

namespace {

Target this_machine() {
  Target t = linux_x64_target();
  struct utsname u {};
  if (uname(&u) == 0) {
    t.arch = arch_of_machine(u.machine);
    t.os_version = u.release;
  }
  return t;
}

}  // namespace

const Target& current_target() {
  static const Target t = this_machine();
  return t;
}

}  // namespace ostrel::platform
