// The public header compiles as C++.
#include "retaillink.h"

int RetaillinkHeaderCheckCpp() { return sizeof(&AttemptConnection) > 0; }
