// Paired measurements for a shared, noisy machine: the launcher (A) and its
// yardstick (B) run in turn, A B A B …, so that a slow spell falls on both
// members of a pair, and what is reported is the median of the per-pair
// ratios (or differences) with their smallest and largest.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

namespace ostrel::bench {

struct Spread {
  double median = 0, min = 0, max = 0;
  size_t n = 0;
};

inline Spread spread_of(std::vector<double> v) {
  Spread s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

// One line: "<what> <median><unit> (min <min>, max <max>, <n> pairs)".
inline Spread print_spread(const char* what, const std::vector<double>& v, const char* format = "%.3f",
                           const char* unit = "") {
  Spread s = spread_of(v);
  std::printf("%s ", what);
  std::printf(format, s.median);
  std::printf("%s (min ", unit);
  std::printf(format, s.min);
  std::printf(", max ");
  std::printf(format, s.max);
  std::printf(", %zu pairs)\n", s.n);
  return s;
}

}  // namespace ostrel::bench
