// Utils::returnFreedMemory: glibc's malloc_trim releases the free pages of every arena, also
// those inside the heap that its top-of-heap trimming never reaches.
#include "foundation/src/Utils/FreedMemory.h"

#include <malloc.h>

void Utils::returnFreedMemory() { ::malloc_trim(0); }
