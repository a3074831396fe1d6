# After a trial on Ridge Crossing: the chair goes (scripts:clear.tcl takes
# the world's scene and its map).
if {[exists /observer]} {delete /observer}
