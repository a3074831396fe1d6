#ifndef N_OS_H
#define N_OS_H
// Operating-system services: process spawn and wait, opening a web page,
// the small registry look-up table, and a single-instance lock.
// (Filled in by the platform work; see nos.cc.)

#endif
