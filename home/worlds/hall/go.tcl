# The hall: the main program runs this in the world's folder to start a
# session.  It builds the room and makes the wheelchair at /observer, in
# the south part facing the doorway, far enough from the south wall that
# the camera behind the chair is inside the room.
source loadworld.tcl
rollway::make_chair 0 6 0
rollway::info_window
