# The student's model, built under the current object (the student's feet,
# or on the teacher's machine the partner's): a green body with a nose that
# shows where it faces, and a footstep sound at each foot.
ew_avatar_model {0.25 0.65 0.3} step
