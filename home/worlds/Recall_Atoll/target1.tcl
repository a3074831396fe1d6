# Target 1 of Recall Atoll (north-east).
atoll::target 1
