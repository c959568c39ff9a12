// qubview --window: sprite files and archives browsed in a window.
#ifndef TAVRICK_QUBVIEW_WINDOW_H
#define TAVRICK_QUBVIEW_WINDOW_H

namespace qubview_window {

// True when the command line asks for the window (--window before any
// "--").
bool wanted(int argc, char** argv);
// Runs the window mode; the exit status.
int run(int argc, char** argv);

}  // namespace qubview_window

#endif
