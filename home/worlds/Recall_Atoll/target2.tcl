# Target 2 of Recall Atoll (north-west).
atoll::target 2
