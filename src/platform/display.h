// Whether a window can be shown: a graphical session the program can reach.
#pragma once

namespace ostrel::platform {

// True when a display server answers where the session's variables point (here
// a Wayland compositor at WAYLAND_DISPLAY or an X server at DISPLAY; a remote X
// display is taken as there). Windows always has one.
bool display_reachable();

}  // namespace ostrel::platform
