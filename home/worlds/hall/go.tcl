# The hall: the main program runs this in the world's folder to start a
# session.  It builds the room and makes the wheelchair at /observer, in
# the south part facing the doorway.
source loadworld.tcl
rollway::make_chair 0 10 0
