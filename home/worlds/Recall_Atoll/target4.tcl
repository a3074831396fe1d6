# Target 4 of Recall Atoll (south-east).
atoll::target 4
