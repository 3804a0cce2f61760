/*
 * Turns expression text into a queue of elements in prefix order, where each operator or function
 * is appended before its operands, and evaluates the queue by letting each element pull its own
 * operands from it. PrepareExpr parses once; Evaluate rewinds and reads the queue from the start,
 * so one prepared expression can be evaluated many times. RunAggregation runs the same pass with
 * the queue's accumulating flag set, so aggregate functions update their totals. Names are
 * resolved while parsing: bare names try built-in functions first, then data fields, the local
 * environment and the global defines. Every PrepareExpr is matched by one UnprepareExpr, done by
 * the destructor or EvaluateOnce if not called, which keeps the global environment's count even.
 */
#include <brevia/expr/evaluator.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <brevia/expr/environment.h>
#include "engine/expr/evlocale.h"
#include "engine/expr/evmessages.h"
#include <brevia/expr/functions.h>

using namespace bvexpr_msg;

// ---------------------------------------------------------------------------
// Elements

TBVEvValue TBVEvElement::EvaluateFrom(TBVFiFo&) { return TBVEvValue::Error(std::string()); }

// Takes the next element and lets it evaluate itself. An operator or function reads its own
// operands through further calls, so one call consumes a whole prefix subtree. When Next gives no
// element, the result is an error value with an empty message.
TBVEvValue EvaluateNext(TBVFiFo& queue) {
  TBVEvElement* e = queue.Next();
  if (!e) return TBVEvValue::Error(std::string());
  return e->EvaluateFrom(queue);
}

const char* EvOperationSymbol(TBVEvOperation op) {
  // The list is indexed by the operation's value, so its order must stay that of TBVEvOperation
  // from evoLess to evoAnd; any value past evoAnd gives "?".
  static const char* const symbols[] = {"<", "<=", ">", ">=", "=", "<>", "+", "-", "OR", "*", "/", "AND"};
  return op <= evoAnd ? symbols[op] : "?";
}

namespace {

// Only the four arithmetic operations reach this, from the string and boolean cases; every other
// value falls to "divide".
const char* OperationVerb(TBVEvOperation op) {
  switch (op) {
    case evoAdd: return "add";
    case evoSubtract: return "subtract";
    case evoMultiply: return "multiply";
    default: return "divide";
  }
}

// The six relations are the first values of the enumeration, up to evoNotEqual.
bool IsRelation(TBVEvOperation op) { return op <= evoNotEqual; }

template <class T>
bool Compare(TBVEvOperation op, const T& a, const T& b) {
  // Callers pass only relations, so the default stands for evoNotEqual.
  switch (op) {
    case evoLess: return a < b;
    case evoLessEqual: return a <= b;
    case evoGreater: return a > b;
    case evoGreaterEqual: return a >= b;
    case evoEqual: return a == b;
    default: return a != b;
  }
}

[[noreturn]] void RaiseIntOverflow(TBVEvOperation op, int32_t a, int32_t b) {
  // Overflow raises instead of returning an error value; 2147483647 + 1 raises "Integer overflow:
  // 2147483647 + 1".
  throw EIntOverflow(std::string(IntOverflow) + ": " + std::to_string(a) + " " + EvOperationSymbol(op) + " " +
                     std::to_string(b));
}

TBVEvValue ApplyInteger(TBVEvOperation op, int32_t a, int32_t b) {
  int32_t r = 0;
  // The overflow builtins report whether the exact result fits in r, so no signed overflow happens
  // in the arithmetic itself.
  switch (op) {
    case evoAdd:
      if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow(op, a, b);
      return TBVEvValue::Integer(r);
    case evoSubtract:
      if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow(op, a, b);
      return TBVEvValue::Integer(r);
    case evoMultiply:
      if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow(op, a, b);
      return TBVEvValue::Integer(r);
    // Dividing two integers always gives a float, so 7 / 2 is 3.5 and 6 / 3 is 2.0; only a zero
    // divisor gives an error value.
    case evoDivide:
      if (b == 0) return TBVEvValue::Error(DivideByZero);
      return TBVEvValue::Float(static_cast<double>(a) / static_cast<double>(b));
    // OR and AND on integers work bit by bit: 6 OR 3 is 7, and 6 AND 3 is 2.
    case evoOr: return TBVEvValue::Integer(a | b);
    case evoAnd: return TBVEvValue::Integer(a & b);
    default: return TBVEvValue::Boolean(Compare(op, a, b));
  }
}

// IEEE arithmetic, except that a finite pair giving an infinite result is an overflow.
double CheckedFloat(TBVEvOperation op, double a, double b, double r) {
  // An operand that is already infinite is not checked: 1e308 * 10 raises, while infinity + 1 just
  // yields infinity.
  if (std::isinf(r) && std::isfinite(a) && std::isfinite(b))
    throw EOverflow(std::string(FloatOverflow) + ": " + EvFloatToText(a) + " " + EvOperationSymbol(op) + " " +
                    EvFloatToText(b));
  return r;
}

TBVEvValue ApplyFloat(TBVEvOperation op, double a, double b) {
  switch (op) {
    case evoAdd: return TBVEvValue::Float(CheckedFloat(op, a, b, a + b));
    case evoSubtract: return TBVEvValue::Float(CheckedFloat(op, a, b, a - b));
    case evoMultiply: return TBVEvValue::Float(CheckedFloat(op, a, b, a * b));
    case evoDivide:
      // The test also matches -0.0, so a zero divisor of either sign gives an error value, not an
      // infinity.
      if (b == 0.0) return TBVEvValue::Error(DivideByZero);
      return TBVEvValue::Float(CheckedFloat(op, a, b, a / b));
    case evoOr:
    case evoAnd: return TBVEvValue::Error(EvFormat(NotCompatible, {EvOperationSymbol(op), "numeric"}));
    default: return TBVEvValue::Boolean(Compare(op, a, b));
  }
}

TBVEvValue ApplyString(TBVEvOperation op, TBVEvValue& a, const TBVEvValue& b) {
  // Relations compare the strings byte by byte, so 'Apple' < 'apple' holds and case counts.
  if (IsRelation(op)) return TBVEvValue::Boolean(Compare(op, a.StringValue, b.StringValue));
  switch (op) {
    // The left value is extended in place and moved out, which saves copying its text; the result
    // is cut to BVEvMaxStringLength characters.
    case evoAdd:
      a.StringValue += b.StringValue;
      EvCutString(a.StringValue, BVEvMaxStringLength);
      return std::move(a);
    case evoOr:
    case evoAnd: return TBVEvValue::Error(EvFormat(NotCompatible, {EvOperationSymbol(op), "string"}));
    default: return TBVEvValue::Error(EvFormat(CannotOp, {OperationVerb(op), "string"}));
  }
}

TBVEvValue ApplyBoolean(TBVEvOperation op, bool a, bool b) {
  // Booleans support only =, <>, OR and AND; the ordering relations fall to the default, and
  // arithmetic gets the CannotOp text.
  switch (op) {
    case evoEqual: return TBVEvValue::Boolean(a == b);
    case evoNotEqual: return TBVEvValue::Boolean(a != b);
    case evoOr: return TBVEvValue::Boolean(a || b);
    case evoAnd: return TBVEvValue::Boolean(a && b);
    case evoAdd:
    case evoSubtract:
    case evoMultiply:
    case evoDivide: return TBVEvValue::Error(EvFormat(CannotOp, {OperationVerb(op), "boolean"}));
    default: return TBVEvValue::Error(EvFormat(NotCompatible, {EvOperationSymbol(op), "boolean"}));
  }
}

}  // namespace

TBVEvValue TBVEvElementOperator::Apply(TBVEvOperation op, TBVEvValue left, TBVEvValue right) {
  // Errors pass through before any conversion, the left one first, so an error operand is never
  // turned into text.
  if (left.Kind == evkError) return left;
  if (right.Kind == evkError) return right;
  // Integer and float meet as floats. Every other mix turns both sides into text, so 1 + 'a' is
  // '1a', and 1 = TRUE compares "1" with "True" and is false.
  if (left.Kind != right.Kind) {
    if (left.Kind == evkInteger && right.Kind == evkFloat) {
      left = TBVEvValue::Float(left.IntValue);
    } else if (left.Kind == evkFloat && right.Kind == evkInteger) {
      right = TBVEvValue::Float(right.IntValue);
    } else {
      left = TBVEvValue::String(EvValueToText(left));
      right = TBVEvValue::String(EvValueToText(right));
    }
  }
  // Both kinds are equal from here on, so reading the right value's slot of the same kind is
  // valid.
  switch (left.Kind) {
    case evkInteger: return ApplyInteger(op, left.IntValue, right.IntValue);
    case evkFloat: return ApplyFloat(op, left.FloatValue, right.FloatValue);
    case evkString: return ApplyString(op, left, right);
    case evkBoolean: return ApplyBoolean(op, left.BoolValue, right.BoolValue);
    case evkError: break;
  }
  return left;
}

TBVEvValue TBVEvElementOperator::EvaluateFrom(TBVFiFo& queue) {
  // Left is read first because the queue holds the left subtree first. Both sides are always
  // evaluated, so OR and AND never skip their right operand.
  TBVEvValue left = EvaluateNext(queue);
  TBVEvValue right = EvaluateNext(queue);
  return Apply(fOperation, std::move(left), std::move(right));
}

TBVEvValue TBVEvElementNegation::EvaluateFrom(TBVFiFo& queue) {
  TBVEvValue v = EvaluateNext(queue);
  // Only a boolean can be negated; any other value, an error value included, gives InvalidNot.
  if (v.Kind != evkBoolean) return TBVEvValue::Error(InvalidNot);
  v.BoolValue = !v.BoolValue;
  return v;
}

TBVEvValue TBVEvElementString::EvaluateFrom(TBVFiFo&) {
  // The value is built directly rather than through TBVEvValue::String, so the literal's text is
  // not cut here.
  TBVEvValue r;
  r.Kind = evkString;
  r.StringValue = fText;
  return r;
}

TBVEvValue TBVEvElementFunction::Compute() { return TBVEvValue::Error(std::string()); }

void TBVEvElementFunction::CollectArguments(TBVFiFo& queue) {
  // Each element read here evaluates its whole subtree, so each argument is one complete value.
  // Reading stops at the argument-end marker that ResolveFunction appends. For IF(a>1, 'x', 'y'),
  // the queue holds IF, >, a, 1, 'x', 'y' and the marker, which gives three arguments.
  fArguments.clear();
  while (TBVEvElement* e = queue.Next()) {
    if (e->IsArgumentEnd()) return;
    fArguments.push_back(TBVEvResultClass{e->EvaluateFrom(queue)});
  }
}

TBVEvValue TBVEvElementFunction::EvaluateFrom(TBVFiFo& queue) {
  // Arguments are released also when an argument or the function raises.
  struct TRelease {
    TBVEvElementFunction* f;
    ~TRelease() { f->ReleaseArguments(); }
  } release{this};
  // All arguments are evaluated before Accumulate and Compute see them. Accumulate runs only
  // during RunAggregation; Compute runs on every pass and gives the function's value.
  CollectArguments(queue);
  if (queue.Accumulating()) Accumulate();
  return Compute();
}

// ---------------------------------------------------------------------------
// Evaluator

TBVEvaluator::TBVEvaluator() = default;

TBVEvaluator::~TBVEvaluator() {
  // Balances the PrepareAll of the last PrepareExpr.
  if (fPrepared) UnprepareExpr();
}

TBVDataSetList* TBVEvaluator::DataSetList() {
  // Without a list of its own, the evaluator creates one on first request and owns it.
  if (!fDataSetList) {
    fOwnDataSetList = std::make_unique<TBVDataSetList>();
    fDataSetList = fOwnDataSetList.get();
  }
  return fDataSetList;
}

void TBVEvaluator::SetDataSetList(TBVDataSetList* list) {
  // Passing the owned list back keeps it; any other list, null included, releases the owned one.
  if (fOwnDataSetList && fOwnDataSetList.get() != list) fOwnDataSetList.reset();
  fDataSetList = list;
}

void TBVEvaluator::PrepareExpr(const std::string& text) {
  // A new expression first releases the previous queue and its hold on the global environment, so
  // each PrepareAll here is matched by one UnprepareAll.
  if (fPrepared) UnprepareExpr();
  GlobalDefines().PrepareAll();
  fQueue = std::make_unique<TBVFiFo>();
  fDepth = 0;
  // Empty text is parsed as the literal ' ', so it evaluates to a one-space string.
  ParseRelation(text.empty() ? std::string_view("' '") : std::string_view(text));
  fPrepared = true;
}

void TBVEvaluator::UnprepareExpr() {
  // An unpaired call must not take a count off the global environment.
  if (!fPrepared) return;
  fQueue.reset();
  fPrepared = false;
  GlobalDefines().UnprepareAll();
}

TBVEvValue TBVEvaluator::Evaluate() {
  if (!fPrepared) throw EBVEvalError(NotPrepared);
  // Rewinding lets one prepared queue be read again from its first element on each call.
  fQueue->Rewind();
  return EvaluateNext(*fQueue);
}

void TBVEvaluator::RunAggregation() {
  if (!fPrepared) throw EBVEvalError(NotPrepared);
  // The guard clears the accumulating flag even when an element raises, so a later Evaluate does
  // not add to the totals.
  struct TClear {
    TBVFiFo* q;
    ~TClear() { q->SetAccumulating(false); }
  } clear{fQueue.get()};
  fQueue->SetAccumulating(true);
  // The pass's value is discarded; aggregates keep their results in their own state.
  Evaluate();
}

void TBVEvaluator::ResetAggregates() {
  if (!fPrepared) return;
  // Every element gets ResetState, so totals start again with the next RunAggregation.
  for (int i = 0; i < fQueue->Count(); ++i) fQueue->Items(i)->ResetState();
}

bool TBVEvaluator::HasAggregates() const {
  if (!fPrepared) return false;
  for (int i = 0; i < fQueue->Count(); ++i)
    if (fQueue->Items(i)->IsAggregate()) return true;
  return false;
}

TBVEvValue TBVEvaluator::EvaluateOnce(const std::string& text) {
  PrepareExpr(text);
  // The guard unprepares even when evaluation raises, so one-shot use never leaves the global
  // environment prepared.
  struct TUnprepare {
    TBVEvaluator* e;
    ~TUnprepare() { e->UnprepareExpr(); }
  } unprepare{this};
  return Evaluate();
}

// ---------------------------------------------------------------------------
// Parser: splits the text top down at the leftmost top-level operator of each
// level (relation, sum, term), then reads a factor.

namespace {

// Deep enough for any expression written by hand; deeper texts would only
// exhaust the stack, here or when the queue is evaluated.
constexpr int kMaxParseDepth = 1000;

// Tracks quotes, brackets and parentheses from the first character on; a
// character counts as top level after its own update.
struct TTopLevelScan {
  // While set, brackets are not recognised.
  bool inQuote = false;
  // While set, quotes do not toggle inQuote.
  bool inBracket = false;
  int depth = 0;
  bool Step(char c) {
    if (c == '\'') {
      if (!inBracket) inQuote = !inQuote;
    } else if (c == '[') {
      if (!inQuote && !inBracket) inBracket = true;
    } else if (c == ']') {
      if (inBracket && !inQuote) inBracket = false;
    } else if (c == '(') {
      if (!inQuote && !inBracket) ++depth;
    } else if (c == ')') {
      if (!inQuote && !inBracket) --depth;
    }
    // For (a)+b, the '(' and 'a' are not top level, while ')', '+' and 'b' are.
    return depth == 0 && !inQuote && !inBracket;
  }
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change case; other bytes, UTF-8 bytes included, pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text[i] is a space followed by the given lower-case word and a space.
bool WordOperatorAt(std::string_view text, size_t i, std::string_view word) {
  // The bounds test only ensures that the closing space lies inside the text. For "a or b" with i
  // = 1, "or" is read at 2..3 and the space at 4.
  if (text[i] != ' ' || i + word.size() + 1 >= text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (Lower(text[i + 1 + k]) != word[k]) return false;
  return text[i + 1 + word.size()] == ' ';
}

// Runs f on the text, or on a copy whose first character is exchanged (a <-> b)
// when flipFirst asks for it and the character is one of the two.
template <class F>
void WithFirst(std::string_view text, bool flipFirst, char a, char b, F&& f) {
  // A copy is made only when the first character really changes; otherwise the view is passed on
  // as it is.
  if (flipFirst && !text.empty() && (text[0] == a || text[0] == b)) {
    std::string copy(text);
    copy[0] = copy[0] == a ? b : a;
    f(std::string_view(copy));
  } else {
    f(text);
  }
}

// Counts one nesting level for as long as a parse method runs, whichever way it returns.
struct TDepth {
  int& d;
  explicit TDepth(int& depth) : d(depth) { ++d; }
  ~TDepth() { --d; }
};

}  // namespace

bool TBVEvaluator::Enter(std::string_view text) {
  // The guard has already counted this level, so the first call refused is one that reaches depth
  // 1001.
  if (fDepth <= kMaxParseDepth) return true;
  AppendError(EvFormat(TooDeep, {text}));
  return false;
}

void TBVEvaluator::AppendError(std::string message) {
  // A parse failure does not stop parsing: the error element takes the operand's place in the
  // queue, so the operator before it still finds an element to read.
  fQueue->Append(std::make_unique<TBVEvElementError>(std::move(message)));
}

void TBVEvaluator::ParseRelation(std::string_view text) {
  TDepth guard(fDepth);
  if (!Enter(text)) return;
  TTopLevelScan scan;
  const size_t n = text.size();
  // Whether the lower levels could find an operator at all; a text such as
  // "((a))" then goes straight to the factor, scanned once instead of three times.
  bool lowerOperators = false;
  // The last character is never a split point and position 0 is skipped, so the split falls at the
  // leftmost top-level relation with text on both sides.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!scan.Step(text[i]) || i == 0) continue;
    TBVEvOperation op;
    size_t len = 1;
    switch (text[i]) {
      case '+':
      case '-':
      case '*':
      case '/':
      // These characters, and a space that may start OR or AND, only note that the lower levels
      // have work; the scan keeps looking for a relation.
      case ' ': lowerOperators = true; continue;
      case '<':
        // Two-character forms are tested first, so '<>' and '<=' are not read as '<'.
        if (text[i + 1] == '>') {
          op = evoNotEqual;
          len = 2;
        } else if (text[i + 1] == '=') {
          op = evoLessEqual;
          len = 2;
        } else {
          op = evoLess;
        }
        break;
      case '>':
        if (text[i + 1] == '=') {
          op = evoGreaterEqual;
          len = 2;
        } else {
          op = evoGreater;
        }
        break;
      case '=': op = evoEqual; break;
      default: continue;
    }
    // The operator enters the queue before its operands, which gives prefix order; both sides are
    // parsed from the sum level down.
    fQueue->Append(std::make_unique<TBVEvElementOperator>(op));
    ParseSum(text.substr(0, i));
    ParseSum(text.substr(i + len));
    return;
  }
  if (lowerOperators)
    ParseSum(text);
  else
    ParseFactor(text);
}

// The right operand of "-" has its top-level "+" and "-" exchanged (all but
// its first and last character) before it is parsed again, so that a - b + c
// is held as a - (b - c); likewise "*" and "/" in the right operand of "/".
// Rather than copying the rest of the text at every operator, the exchange is
// carried along: flip.interior says the text's inner operator characters are
// exchanged, flip.first that its first character is. Only operator positions
// and an operand's first character can be affected, so the left operand needs
// at most its first character copied.
void TBVEvaluator::ParseSum(std::string_view text, TFlip flip) {
  TDepth guard(fDepth);
  if (!Enter(text)) return;
  TTopLevelScan scan;
  const size_t n = text.size();
  auto term = [this](std::string_view t) { ParseTerm(t); };
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!scan.Step(text[i]) || i == 0) continue;
    if (text[i] == '+' || text[i] == '-') {
      // This gives the character's meaning in the unexchanged text: a '+' read under an exchanged
      // interior is a subtraction.
      bool minus = (text[i] == '-') != flip.interior;
      fQueue->Append(std::make_unique<TBVEvElementOperator>(minus ? evoSubtract : evoAdd));
      // The left operand lies before the leftmost top-level '+' or '-', so only its first
      // character can carry an exchange.
      WithFirst(text.substr(0, i), flip.first, '+', '-', term);
      // Take a-b+c as an example. The '-' at 1 gives Subtract with a on the left, and the right
      // text b+c gets an exchanged interior, so its '+' becomes Subtract, which gives a - (b - c).
      // The right text's first character counts as exchanged only if it was an interior character
      // here (i + 2 < n) and the interior was exchanged.
      ParseSum(text.substr(i + 1), TFlip{flip.interior && i + 2 < n, flip.interior != minus});
      return;
    }
    // A top-level space that starts " or " splits like '+', whichever comes first. The left text
    // keeps its trailing space and the right text starts with a space; ParseFactor trims both.
    if (WordOperatorAt(text, i, "or")) {
      fQueue->Append(std::make_unique<TBVEvElementOperator>(evoOr));
      WithFirst(text.substr(0, i + 1), flip.first, '+', '-', term);
      // OR exchanges nothing, so the interior state carries over. The right text's first character
      // is at i + 3, which is interior when i + 4 < n.
      ParseSum(text.substr(i + 3), TFlip{flip.interior && i + 4 < n, flip.interior});
      return;
    }
  }
  WithFirst(text, flip.first, '+', '-', term);
}

void TBVEvaluator::ParseTerm(std::string_view text, TFlip flip) {
  TDepth guard(fDepth);
  if (!Enter(text)) return;
  TTopLevelScan scan;
  const size_t n = text.size();
  auto factor = [this](std::string_view t) { ParseFactor(t); };
  for (size_t i = 0; i + 1 < n; ++i) {
    if (!scan.Step(text[i]) || i == 0) continue;
    if (text[i] == '*' || text[i] == '/') {
      // Same scheme as ParseSum with '*' and '/': a/b*c is held as a / (b / c), and " and " splits
      // the way " or " does.
      bool divide = (text[i] == '/') != flip.interior;
      fQueue->Append(std::make_unique<TBVEvElementOperator>(divide ? evoDivide : evoMultiply));
      WithFirst(text.substr(0, i), flip.first, '*', '/', factor);
      ParseTerm(text.substr(i + 1), TFlip{flip.interior && i + 2 < n, flip.interior != divide});
      return;
    }
    if (WordOperatorAt(text, i, "and")) {
      fQueue->Append(std::make_unique<TBVEvElementOperator>(evoAnd));
      WithFirst(text.substr(0, i + 1), flip.first, '*', '/', factor);
      ParseTerm(text.substr(i + 4), TFlip{flip.interior && i + 5 < n, flip.interior});
      return;
    }
  }
  WithFirst(text, flip.first, '*', '/', factor);
}

void TBVEvaluator::ParseFactor(std::string_view text) {
  TDepth guard(fDepth);
  if (!Enter(text)) return;
  // Spaces around the factor are trimmed; a text of spaces only is cut to one space, which then
  // ends in ErrorInExpression.
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    text = text.empty() ? text : text.substr(0, 1);
  } else {
    size_t e = text.find_last_not_of(' ');
    text = text.substr(b, e - b + 1);
  }
  const size_t n = text.size();
  // This is reached only once the higher levels found no split, so the rest after the three
  // letters is one operand, parsed from the sum level down.
  if (n >= 3 && Lower(text[0]) == 'n' && Lower(text[1]) == 'o' && Lower(text[2]) == 't') {
    fQueue->Append(std::make_unique<TBVEvElementNegation>());
    ParseSum(text.substr(3));
    return;
  }
  // An empty text gives '\0', which no case matches, so it ends in ErrorInExpression.
  const char c = n ? text[0] : '\0';
  if (c == '\'') {
    if (n >= 2 && text[n - 1] == '\'')
      fQueue->Append(std::make_unique<TBVEvElementString>(std::string(text.substr(1, n - 2))));
    else
      AppendError(EvFormat(Missing, {"'"}));
  } else if (c == '(') {
    // A lone '(' is its own last character, so it ends in Missing ")".
    if (text[n - 1] == ')')
      ParseRelation(text.substr(1, n - 2));
    else
      AppendError(EvFormat(Missing, {")"}));
  } else if (c == '+') {
    // Unary plus is dropped: +x parses as x.
    ParseFactor(text.substr(1));
  } else if (c == '-') {
    // Unary minus is subtraction from the integer 0.
    ParseSum("0-" + std::string(text.substr(1)));
  } else if (IsDigit(c)) {
    // Only a text that starts with a digit is a number, so .5 falls through to ErrorInExpression.
    ParseNumber(text);
  } else if (IsLetter(c)) {
    // With a '(', the text before it is the function name and the text between it and the closing
    // ')' holds the arguments: copy([a], 1, 2) gives the name copy and the arguments "[a], 1, 2".
    size_t open = text.find('(');
    if (open == std::string_view::npos) {
      ResolveFunction(std::string(text), nullptr);
    } else if (text[n - 1] == ')') {
      std::string args(text.substr(open + 1, n - open - 2));
      ResolveFunction(std::string(text.substr(0, open)), &args);
    } else {
      ResolveFunction(std::string(), nullptr);
    }
  } else if (c == '[') {
    // A bracketed name is used as written, without the upper-casing that bare names get.
    if (text[n - 1] == ']')
      ResolveVariable(std::string(text.substr(1, n - 2)));
    else
      AppendError(EvFormat(Missing, {"]"}));
  } else {
    AppendError(EvFormat(ErrorInExpression, {text}));
  }
}

void TBVEvaluator::ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  // After the leading digits, only number characters may follow, so 12ab fails here with
  // IllegalNumeric rather than becoming a name.
  for (size_t k = i; k < text.size(); ++k)
    if (!std::strchr("+-.0123456789Ee", text[k])) return AppendError(EvFormat(IllegalNumeric, {text}));
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // An all-digit text is read as a 32-bit integer: 42 becomes Integer 42, while 3000000000 is out
  // of range and is read below as the float 3e9.
  if (i == text.size()) {
    int32_t v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec == std::errc() && p == last) {
      fQueue->Append(std::make_unique<TBVEvElementConstant>(TBVEvValue::Integer(v)));
      return;
    }
    // Too large for a 32-bit integer: read as a float below.
  }
  // Expressions always write "." whatever the locale, so a locale-free reading
  // is the same as replacing "." by the locale's separator first.
  double d = 0;
  // The general format accepts fixed and scientific forms, so 1.5 gives 1.5 and 2e3 gives 2000.0,
  // both floats; characters left over, as in 1.2.3, are an error.
  auto [p, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec != std::errc() || p != last) return AppendError(EvFormat(IllegalNumeric, {text}));
  fQueue->Append(std::make_unique<TBVEvElementConstant>(TBVEvValue::Float(d)));
}

void TBVEvaluator::ParseArguments(std::string_view text) {
  TTopLevelScan scan;
  size_t start = 0;
  // Commas count only at top level, so "1, COPY([s], 1, 2), 3" splits into three arguments.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (scan.Step(text[i]) && text[i] == ',') {
      ParseRelation(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view rest = text.substr(start);
  // Empty argument text appends nothing, so TIME() and TIME both have no arguments.
  if (!rest.empty()) ParseRelation(rest);
}

void TBVEvaluator::ResolveFunction(const std::string& name, const std::string* argText) {
  // Names are upper-cased before lookup, so copy and COPY find the same function, and a variable
  // reached this way is looked up in upper case.
  std::string upper = EvUpperCase(name);
  std::unique_ptr<TBVEvElement> e = BuiltinFunctions().CreateFunction(upper);
  // An unknown name with argument text stays an unknown-function error; without arguments it is
  // tried as a variable instead.
  if (dynamic_cast<TBVEvElementError*>(e.get())) {
    if (argText && !argText->empty())
      fQueue->Append(std::move(e));
    else
      ResolveVariable(upper);
    return;
  }
  fQueue->Append(std::move(e));
  // The function element comes first, then each argument's subtree, then the marker that ends
  // CollectArguments.
  if (argText) ParseArguments(*argText);
  fQueue->Append(std::make_unique<TBVEvElementArgumentEnd>());
}

void TBVEvaluator::ResolveVariable(const std::string& name) {
  // Data fields of the dataset list are tried first, then the local environment. The global
  // defines' element is appended even when it is an error.
  if (fDataSetList) {
    if (TField* field = FindDataField(*fDataSetList, name)) {
      fQueue->Append(std::make_unique<TBVEvElementDataField>(field));
      return;
    }
  }
  if (fLocalEnvironment) {
    std::unique_ptr<TBVEvElement> e = fLocalEnvironment->MakeElement(name);
    if (!dynamic_cast<TBVEvElementError*>(e.get())) {
      fQueue->Append(std::move(e));
      return;
    }
  }
  fQueue->Append(GlobalDefines().MakeElement(name));
}

TBVEvTextResult EvaluateToText(const std::string& expression, TBVDataSetList* dataSets,
                               TBVEvEnvironment* localEnvironment) {
  // A throwaway evaluator evaluates the text once and reports the result's kind name and text;
  // exceptions from evaluation are not caught here.
  TBVEvaluator e;
  e.SetDataSetList(dataSets);
  e.SetLocalEnvironment(localEnvironment);
  TBVEvValue v = e.EvaluateOnce(expression);
  return TBVEvTextResult{EvKindName(v.Kind), EvValueToText(v)};
}
