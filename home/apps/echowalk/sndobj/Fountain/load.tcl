# The sound type Fountain: built under the new sound object (the current object).
ew_sndobj fountain.wav {0.3 0.8 0.85}
