# What every sound type's load.tcl calls (sourced by the world's go.tcl):
#
#   ew_sndobj WAV RGB    builds, under the current object (a new ewsndobj),
#                        its model in colour RGB and the child "sndpos" with
#                        the looping sound sounds:echowalk/WAV.  The object
#                        switches "sndpos" on while it plays.
proc ew_sndobj {wav rgb} {
    new nshadernode shader
    shader.setdiffuse {*}$rgb 1
    new nmeshnode mesh
    mesh.setfilename home:apps/echowalk/meshes/speaker.obj
    new n3dnode sndpos
    sndpos.ty 1.0
    new nsoundnode sndpos/snd
    sndpos/snd.setfile sounds:echowalk/$wav
    sndpos/snd.setlooping true
    sndpos/snd.setminmaxdist 3 200
}
