# After a session in the yard: the chair goes (the next session makes a
# fresh one).
if {[exists /observer]} {delete /observer}
