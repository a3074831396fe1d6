# The sound type Cricket: built under the new sound object (the current object).
ew_sndobj cricket.wav {0.35 0.75 0.25}
