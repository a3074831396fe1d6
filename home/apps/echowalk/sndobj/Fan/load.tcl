# The sound type Fan: built under the new sound object (the current object).
ew_sndobj fan.wav {0.6 0.6 0.6}
