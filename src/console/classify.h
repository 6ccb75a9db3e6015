// The level of a line of game output, read from the line itself and, for the
// lines that continue a fatal report, from the line before it.
#pragma once
#include <string_view>

namespace ostrel {

// Level of one line (`err`: read from standard error).
std::string_view classify_line(std::string_view text, bool err, std::string_view last_level);

// A level found without the previous line's, and whether the line would be
// "fatal" after a "fatal" one (a "#" line that no earlier rule decided). The
// reader classifies a read's lines this far before it locks the session, and
// settles them against the previous line under the lock.
struct Classified {
  std::string_view level;
  bool fatal_after_fatal = false;
};

Classified classify_alone(std::string_view t, bool err);
std::string_view settle_level(const Classified& c, std::string_view last_level);

}  // namespace ostrel
