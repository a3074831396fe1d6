# Echowalk's keys and mouse for the teacher (the teacher's avatar runs
# this): the student's keys (the teacher walks too), the mouse buttons the
# tools read, n for "continue" (the toolbar's button) and b for the
# browser of sound types.
source [/sys/servers/file2.manglepath scripts:inputmap_student.tcl]
set in /sys/servers/input
$in.map mouse0:btn0.pressed left_mouse_btn_pressed
$in.map mouse0:btn0.down left_mouse_btn_clicked
$in.map mouse0:btn0.double left_mouse_btn_double_clicked
$in.map mouse0:btn1.pressed right_mouse_btn_pressed
$in.map mouse0:btn1.down right_mouse_btn_clicked
$in.map keyb0:n.down "script:ew::teacher continuetrial"
$in.map keyb0:b.down "script:ew::teacher startsoundbrowsing"
