# The wheelchair model.  The main program (and a guest's arrival) runs this
# in the avatar's folder with the working object at the model's node
# (/usr/share/scene/avmodel, or a guest's node); it builds the model below
# it.  The model's origin is the middle of the chair's footprint; forward
# is -z.  Its seat and back take the user's colour from the shader
# matlib/dynamic_color (set_diffuse_by_name).
set _model [psel]
set _here [pwd]
new nroot $_model/matlib
foreach {_name _rgb _specular} {
    dynamic_color {0.80 0.10 0.10} {0.2 0.2 0.2}
    metal         {0.70 0.72 0.75} {0.8 0.8 0.8}
    tyre          {0.08 0.08 0.08} {0.1 0.1 0.1}
} {
    new nshadernode $_model/matlib/$_name
    $_model/matlib/$_name.setdiffuse {*}$_rgb 1.0
    $_model/matlib/$_name.setambient {*}$_rgb 1.0
    $_model/matlib/$_name.setspecular {*}$_specular 1.0
    $_model/matlib/$_name.setshininess 30
    # The seat, back, frame and wheels are closed solids: their back faces
    # never show.
    $_model/matlib/$_name.setcullmode back
}
foreach {_part _material} {
    body   dynamic_color
    frame  metal
    wheels tyre
} {
    new n3dnode $_model/$_part
    new nlinknode $_model/$_part/material
    $_model/$_part/material.settarget $_model/matlib/$_material
    new nmeshnode $_model/$_part/mesh
    $_model/$_part/mesh.setfilename [file join $_here meshes chair_$_part.obj]
}
# The name label above the chair's back, facing the camera behind it; the
# main program shows the user's name there in the chair's colour.
new n3dnode $_model/labelnode
$_model/labelnode.txyz 0 4.2 0.6
new n3dnode $_model/labelnode/flip
new hxwlabel $_model/labelnode/flip/label
$_model/labelnode/flip/label.setsize 0.7
$_model/labelnode/flip/label.setcentered true
# For other users online, the talk indicator above the name: its link
# "texmap" shows talking_map while their voice comes, inrange_map while
# they can hear this user (the network session switches it).
foreach {_name _rgb} {talking_map {1.0 0.85 0.1} inrange_map {0.2 0.8 0.3}} {
    new nshadernode $_model/matlib/$_name
    $_model/matlib/$_name.setdiffuse {*}$_rgb 1.0
    $_model/matlib/$_name.setambient {*}$_rgb 1.0
}
new n3dnode $_model/labelnode/talk
$_model/labelnode/talk.ty 1.2
$_model/labelnode/talk.setactive false
new nlinknode $_model/labelnode/talk/texmap
$_model/labelnode/talk/texmap.settarget $_model/matlib/inrange_map
new nmeshnode $_model/labelnode/talk/mesh
$_model/labelnode/talk/mesh.setfilename [file join $_here talk.obj]
unset _model _here _name _rgb _specular _part _material
