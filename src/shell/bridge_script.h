// The script the shell puts into the page before any of the page's own:
// window.__OSTREL__ with invoke(cmd, args) -> Promise and listen(event, cb) -> unlisten.
#pragma once
#include <string>
#include <string_view>

namespace ostrel::shell {

// `token` (hex) marks the page's own messages; it stays inside the script.
std::string bridge_script(std::string_view token);

}  // namespace ostrel::shell
