# Echowalk's keys for the student (the student's avatar runs this): walk
# with up and down (each press starts a step, releasing finishes it), turn
# with left and right, c switches the camera between the head and the view
# from above, esc leaves.
set in /sys/servers/input
$in.map keyb0:up.down forward
$in.map keyb0:down.down backward
$in.map keyb0:up.up forward_up
$in.map keyb0:down.up backward_up
$in.map keyb0:left.pressed left
$in.map keyb0:right.pressed right
$in.map keyb0:space.pressed play_lock
$in.map keyb0:f11.down test1
$in.map keyb0:c.down "script:ew::toggle_camera"
$in.map keyb0:esc.down "script:/observer.stop"
