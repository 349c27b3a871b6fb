/* The floor: a process that only starts and exits, to read telesa's start-up
   cost against. */
int main(void) { return 0; }
