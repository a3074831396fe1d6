# The yard: the main program runs this in the world's folder to start a
# session.  It builds the world and makes the wheelchair at /observer, at
# the south of the court facing north.
source loadworld.tcl
rollway::make_chair 0 18 0
rollway::info_window
