# What the applications' demo worlds share (after window.tcl): an outdoor
# scene and helpers for their pieces and windows.
#
#   demo_outdoors RX RY     /usr/share/scene with a sun turned RX RY
#                           degrees, the camera, and a link "world" to
#                           /usr/local/scene, where the world's own nodes go
#   demo_piece PATH MESH RGB X Y Z SX SY SZ
#                           a 3-D node at PATH with a shader of colour RGB
#                           and the mesh file MESH, at X Y Z, scaled
#   demo_place PATH X Y     a widget's place ("/usr/share/gui/" + PATH)
#   demo_label PARENT NAME TEXT SIZE X Y ?RGB? ?CENTRED?
#                           a label under a widget, placed; its path

proc demo_outdoors {rx ry} {
    need n3dnode /usr/share/scene
    need n3dnode /usr/local/scene
    new nlinknode /usr/share/scene/world
    /usr/share/scene/world.settarget /usr/local/scene
    new n3dnode /usr/share/scene/sun
    /usr/share/scene/sun.rxyz $rx $ry 0
    new nlightnode /usr/share/scene/sun/light
    /usr/share/scene/sun/light.settype directional
    /usr/share/scene/sun/light.setcolor 1.0 0.95 0.85 1
    /usr/share/scene/sun/light.setambient 0.45 0.45 0.5 1
    need n3dnode /usr/share/scene/camera
}

proc demo_piece {path mesh rgb x y z sx sy sz} {
    new n3dnode $path
    $path.txyz $x $y $z
    $path.sxyz $sx $sy $sz
    new nshadernode $path/shader
    $path/shader.setdiffuse {*}$rgb 1
    new nmeshnode $path/mesh
    $path/mesh.setfilename $mesh
}

proc demo_place {path x y} {
    /usr/share/gui/$path.tx $x
    /usr/share/gui/$path.ty $y
}

proc demo_label {parent name text size x y {rgb {1 1 1}} {centred false}} {
    set l [/sys/servers/gui.createwidget $parent $name hxwlabel]
    $l.settext $text
    $l.setsize $size
    $l.setcentered $centred
    $l.setcolor {*}$rgb
    demo_place $parent/$name $x $y
    return $l
}
