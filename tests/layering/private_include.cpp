// Compiled as part of the report module, which is built on the output
// module: the output's shared header is found, its private one is not.
#include "engine/output/storedpage.h"
#include "engine/output/pagestream.h"
