#ifndef N_RUNLOG_H
#define N_RUNLOG_H
// The bounds of the run log (n_open_runlog, ntypes.h), whatever a program
// logs: a line is cut at N_RUNLOG_MAX_LINE bytes (a note at its end says
// how many more there were), and once the file holds N_RUNLOG_MAX_BYTES it
// moves to PATH.1 at the end of a line (an older PATH.1 goes) and the log
// goes on in a fresh PATH: at most about twice that stays on the disk.  A
// run log left full by an earlier run is moved aside when it is opened.
// (The console and a log sink get every line whole.)

#include <cstddef>

constexpr size_t N_RUNLOG_MAX_LINE = 2048;
constexpr long N_RUNLOG_MAX_BYTES = 8L << 20;

#endif
