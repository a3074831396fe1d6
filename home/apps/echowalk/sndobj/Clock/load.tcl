# The sound type Clock: built under the new sound object (the current object).
ew_sndobj clock.wav {0.7 0.7 0.75}
