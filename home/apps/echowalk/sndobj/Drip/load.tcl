# The sound type Drip: built under the new sound object (the current object).
ew_sndobj drip.wav {0.25 0.55 0.95}
