// The program entry, split so that tests can start the Emblazer inside their own process.
#pragma once

namespace app {

// Registers the main window class (once per process), loads the settings, creates and shows
// the main window. False when the class or the window could not be made.
bool StartEmblazer();

// Runs the message loop with the accelerators until the quit message; returns its code.
int RunEmblazer();

// The whole program: the layer, start-up, the loop. The exit code; 0 after a failed start.
int EmblazerMain(int& argc, char** argv);

}  // namespace app
