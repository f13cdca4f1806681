/* The public header compiles as C. */
#include "retaillink.h"

int retaillink_header_check_c(void) { return sizeof(&AttemptConnection) > 0; }
