# Target 3's pad, seen in the visible and hidden modes.
atoll::target_model 3
