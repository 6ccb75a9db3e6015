#include "platform/target.h"

namespace ostrel::platform {

const Target& current_target() {
  static const Target t = linux_x64_target();
  return t;
}

}  // namespace ostrel::platform
