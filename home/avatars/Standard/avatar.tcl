# The research worlds' participant: the wheelchair of avatars/chair.  The
# research-world launcher runs this in this folder with the working object
# at the model's node; the chair's own script builds the model from its
# folder.
set _standard [pwd]
cd [file join $_standard .. chair]
source avatar.tcl
cd $_standard
unset _standard
