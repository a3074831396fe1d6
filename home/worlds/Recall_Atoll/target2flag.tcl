# Target 2's flag, seen from afar in the visible mode.
atoll::flag 2
