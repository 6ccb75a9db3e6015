// The script the shell puts into the page before any of the page's own:
// window.__OSTREL__ with invoke(cmd, args) -> Promise, listen(event, cb) ->
// unlisten and fileSrc(path). Besides the commands, invoke reaches the names
// the shell answers itself: shell:window {op}, shell:dialog {kind, title,
// directory, filters, suggestedName, and the page's lang, which the script
// adds}, shell:mark {name}; the shell sends the
// event shell:drop {phase, paths}.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::shell {

// `token` (hex) marks the page's own messages; it stays inside the script.
// `load` numbers the document; messages and answers carry it.
std::string bridge_script(std::string_view token, uint64_t load);

}  // namespace ostrel::shell
