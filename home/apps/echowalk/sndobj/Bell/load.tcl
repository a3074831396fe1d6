# The sound type Bell: built under the new sound object (the current object).
ew_sndobj bell.wav {0.9 0.75 0.2}
