// Compiled as part of the expression module, which the report is built on:
// the report's header must not be found from here.
#include <brevia/expr/evaluator.h>
#include <brevia/core/brevia.h>
