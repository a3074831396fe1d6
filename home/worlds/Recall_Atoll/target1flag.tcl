# Target 1's flag, seen from afar in the visible mode.
atoll::flag 1
