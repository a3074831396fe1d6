# The ghost: this user's own chair as the server echoes it back (the
# network session's "toggleghost"), the wheelchair model in pale grey.
set _ghost [pwd]
cd [file join $_ghost .. chair]
source avatar.tcl
cd $_ghost
unset _ghost
[psel]/matlib/dynamic_color.setdiffuse 0.85 0.85 0.9 1.0
