#pragma once
// The batch modes of the command line (velmora --hide, velmora --check):
// started from main() before any window system is touched.
namespace cli {

// Runs a batch mode with the program's arguments; the exit status (0 done,
// 1 a picture failed or --check found something, 2 a usage error). It
// starts Qt on its offscreen platform, so that it needs no display.
int Main(int argc, char** argv);

}  // namespace cli
