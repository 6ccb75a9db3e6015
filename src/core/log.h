// The launcher's own diagnostic lines ("[ostrel] ..."). They go to standard
// output with a window; the command line sends them to standard error so that
// its standard output stays one JSON answer.
#pragma once
#include <cstdio>
#include <string_view>

namespace ostrel {

void diag(std::string_view line);
void set_diag_stream(std::FILE* stream);

}  // namespace ostrel
