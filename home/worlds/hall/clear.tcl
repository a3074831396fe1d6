# After a session in the hall: the chair goes (the next session makes a
# fresh one).
if {[exists /observer]} {delete /observer}
