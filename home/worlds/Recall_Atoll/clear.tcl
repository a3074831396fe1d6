# After a trial on Recall Atoll: the compass, the target, the prompt and the
# chair go (scripts:clear.tcl takes the world's scene and its map).
atoll::clear
