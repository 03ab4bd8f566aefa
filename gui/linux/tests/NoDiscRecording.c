/* Preloaded into KN5 by its program tests: libburn cannot start, as on a system without it, so
   the program takes its road without disc recording. */
int burn_initialize(void) { return 0; }
