# The teacher's model, built under the current object (the teacher's feet,
# or on the student's machine the partner's): a blue body and nose, and the
# teacher's heavier footsteps.
ew_avatar_model {0.25 0.4 0.8} tstep
