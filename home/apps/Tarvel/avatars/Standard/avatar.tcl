# The research worlds' participant: Rollway's wheelchair (home:avatars/chair).
# The research-world launcher runs this in this folder with the working
# object at the model's node; the chair's own script builds the model from
# its folder.
set _standard [pwd]
cd [/sys/servers/file2.manglepath home:avatars/chair]
source avatar.tcl
cd $_standard
unset _standard
