# Target 3 of Recall Atoll (south-west).
atoll::target 3
