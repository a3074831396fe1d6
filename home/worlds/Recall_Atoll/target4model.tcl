# Target 4's pad, seen in the visible and hidden modes.
atoll::target_model 4
