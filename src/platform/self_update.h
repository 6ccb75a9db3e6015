// Handing a downloaded launcher package, whose signature has been checked, to
// the system, and starting the launcher anew afterwards.
#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ostrel::platform {

// Installs the verified package. On Windows this starts its installer; here
// there is no installer format, so nothing is run: the package stays where it
// is and the answer tells the user to install it by hand.
Status install_update_package(const std::filesystem::path& package, const std::string& version);

// Starts the launcher again in place of this process; returns only when that failed.
void restart_launcher();

}  // namespace ostrel::platform
