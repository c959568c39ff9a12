// qubview --window: sprite files and archives browsed in a window.
#ifndef TAVRICK_QUBVIEW_WINDOW_H
#define TAVRICK_QUBVIEW_WINDOW_H

#include "options.h"

namespace qubview_window {

// Shows what the parsed options name until the window is closed; the exit
// status.
int run(const qubview::Options& options);

}  // namespace qubview_window

#endif
