/* A small shared library that the dynamic-library tests load by its bare name. */
int morvane_sample_answer(void) { return 42; }
