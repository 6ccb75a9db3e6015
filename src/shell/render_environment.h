// How the window draws: software paint without a GPU, the dark look of GTK's
// own parts (select popups, dialogs).
#pragma once

namespace ostrel::shell {

// Without a GPU render node every frame of the page is composited in software
// (on Xvfb a frame of the play screen's 3D scene costs about 100 ms of CPU, two
// cores for its idle animations). As desktops do on software rendering, GTK's
// animations go off, which the page reads as reduced motion, and so do the
// fading overlay scroll bars (OSTREL_SOFTWARE_ANIMATIONS=1 keeps both); WebKit
// paints layers on the CPU, only compositing in GL: through Skia's GPU back end
// on Mesa's software GL every drawing operation is a shader LLVM compiles on
// the spot, so painting on the CPU starts seconds sooner and holds less memory.
// The page is told too (kSoftwarePaintScript). Call before any thread starts
// and before the view's process; gives whether it is so.
bool adapt_to_software_rendering();

// Told before the page's own scripts run: the page leaves out the blurs its
// compositor would redo for every frame.
inline constexpr const char* kSoftwarePaintScript =
    "Object.defineProperty(window, '__OSTREL_PAINT__', { value: 'software' });";

// The interface is dark: GTK's popups (a <select>'s list) and dialogs follow.
void prefer_dark_look();

}  // namespace ostrel::shell
