// The first frame the X server shows of a process's window, as a player sees it:
// the window's X damage events, each followed by a picture of the window, until
// one picture holds more than an empty window's colours (black, its background). Times are on the monotonic clock (ms), which
// the launcher's marks also give (their "at"), so both go on one line. The X
// headers stay in first_frame.cpp: their macros would rename the program's types.
#pragma once
#include <chrono>
#include <memory>

namespace ostrel::bench {

double monotonic_ms();

class FirstFrameWatch {
 public:
  struct Seen {
    double first_damage_at = -1;   // the window's first drawing of any kind
    double first_picture_at = -1;  // the first picture with something drawn in it
  };

  // Made before the process starts: no window of it is missed.
  FirstFrameWatch();
  ~FirstFrameWatch();
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

  bool usable() const;
  // Watches the windows of `pid` from here on, on a thread of its own.
  void start(int pid);
  // What was seen by the time the picture came or `limit` passed.
  Seen wait(std::chrono::milliseconds limit);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace ostrel::bench
