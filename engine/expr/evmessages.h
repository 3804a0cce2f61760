/*
 * Holds the engine's messages as constants whose %s places are filled in by EvFormat; the argument
 * prompts use %d instead.
 */
#pragma once
// The expression engine's user-visible texts, kept in one place.

namespace bvexpr_msg {

// Parsing
inline constexpr const char* Missing = "Missing %s";
// Receives the trimmed text of a factor that no parsing rule matched.
inline constexpr const char* ErrorInExpression = "Error in expression : %s";
inline constexpr const char* IllegalNumeric = "Illegal character in numeric contant \"%s\"";
inline constexpr const char* UnknownFunction = "Unknown function : %s";
inline constexpr const char* TooDeep = "Expression nested too deeply : %s";

// Operators
inline constexpr const char* NotCompatible = "Operator %s is not compatible with %s expressions";
inline constexpr const char* CannotOp = "Cannot %s %s expressions";
// Used by the / operator; DIV uses DivisionByZero instead.
inline constexpr const char* DivideByZero = "Cannot divide by 0";
inline constexpr const char* InvalidNot = "Invalid use of NOT";
inline constexpr const char* UnknownFieldType = "Field %s is of unknown type";
inline constexpr const char* FieldOutOfRange = "Field %s holds %s, outside the integer range";
inline constexpr const char* FieldNotAvailable = "Field %s of dataset %s is not available: the dataset is closed";
// Evaluate and RunAggregation raise it as EBVEvalError when no expression is prepared.
inline constexpr const char* NotPrepared = "Evaluator not prepared";
// Appears both in raised exceptions (operators, SUM, AVERAGE, COUNT) and in error values (INT,
// DIV), always followed by details.
inline constexpr const char* IntOverflow = "Integer overflow";
inline constexpr const char* FloatOverflow = "Floating point overflow";

// Functions
inline constexpr const char* TooManyArguments = "Too many arguments";
// COUNT joins this directly to TooManyArguments, giving "COUNT - Too many arguments".
inline constexpr const char* CountPrefix = "COUNT - ";
inline constexpr const char* WrongArguments = "Wrong arguments for %s";
inline constexpr const char* InvalidSqrt = "Invalid argument to SQRT function";
inline constexpr const char* DivisionByZero = "Division by Zero";
inline constexpr const char* ConversionError = "Conversion error";
inline constexpr const char* MissingArgument = "Missing argument for %s";
inline constexpr const char* InvalidFormat = "Invalid format or value specified";

// Environments
inline constexpr const char* RecursiveCall = "Recursive calls not allowed";

// Function library: category names and argument prompts for tools that help write expressions.
inline constexpr const char* CategoryNames[] = {"All",     "Date & time", "Math & trig", "Statistical",
                                                "Database", "Logical",    "Information", "Other"};
// These use %d, which EvFormat leaves as it is, since it fills only %s.
inline constexpr const char* ArgLogical = "Argument %d - logical value";
inline constexpr const char* ArgNumeric = "Argument %d - numeric value";
inline constexpr const char* ArgText = "Argument %d - text Value";
inline constexpr const char* ArgValue = "Argument %d - value";
inline constexpr const char* EnterParameter = "Enter %d. parameter for %s";

}  // namespace bvexpr_msg
