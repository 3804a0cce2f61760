#pragma once
// The evaluator: an expression text parsed once into a flat queue of elements
// in prefix order (each operator or function before its operands), then
// evaluated by walking that queue as often as needed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <brevia/expr/evvalue.h>
#include <brevia/component/persistent.h>

class TDataSet;
class TField;
class TBVFiFo;
class TBVEvEnvironment;

// The datasets that field names resolve against, in search order; never owns them.
using TBVDataSetList = std::vector<TDataSet*>;

// Base of every queue element.
class TBVEvElement : public TObject {
 public:
  TBVEvElement() = default;
  ~TBVEvElement() override = default;
  TBVEvElement(const TBVEvElement&) = delete;
  TBVEvElement& operator=(const TBVEvElement&) = delete;

  // The element's value; operands are taken from the queue with Next.
  virtual TBVEvValue EvaluateFrom(TBVFiFo& queue);
  // Clears accumulated state.
  virtual void ResetState() {}
  virtual bool IsArgumentEnd() const { return false; }

  bool IsAggregate() const { return fIsAggregate; }

 protected:
  bool fIsAggregate = false;
};

// The prepared expression: owns its elements and hands them out in order.
class TBVFiFo {
 public:
  void Append(std::unique_ptr<TBVEvElement> element) { fItems.push_back(std::move(element)); }
  void Rewind() { fCursor = 0; }
  // The element at the cursor, advancing it; nullptr past the end.
  TBVEvElement* Next() { return fCursor < fItems.size() ? fItems[fCursor++].get() : nullptr; }

  int Count() const { return static_cast<int>(fItems.size()); }
  TBVEvElement* Items(int i) const { return fItems.at(static_cast<size_t>(i)).get(); }

  bool Accumulating() const { return fAccumulating; }
  void SetAccumulating(bool v) { fAccumulating = v; }

 private:
  std::vector<std::unique_ptr<TBVEvElement>> fItems;
  size_t fCursor = 0;
  bool fAccumulating = false;
};

// Evaluates the next element of the queue; an exhausted queue gives an error
// without a message.
TBVEvValue EvaluateNext(TBVFiFo& queue);

// Operator codes; the order is the stored code 0..11.
enum TBVEvOperation : uint8_t {
  evoLess,          // <
  evoLessEqual,     // <=
  evoGreater,       // >
  evoGreaterEqual,  // >=
  evoEqual,         // =
  evoNotEqual,      // <>
  evoAdd,           // +
  evoSubtract,      // -
  evoOr,            // OR
  evoMultiply,      // *
  evoDivide,        // /
  evoAnd,           // AND
};
const char* EvOperationSymbol(TBVEvOperation op);

class TBVEvElementOperator : public TBVEvElement {
 public:
  explicit TBVEvElementOperator(TBVEvOperation op) : fOperation(op) {}
  TBVEvOperation Operation() const { return fOperation; }
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;
  // Coerces the pair and applies the operator (both already evaluated).
  static TBVEvValue Apply(TBVEvOperation op, TBVEvValue left, TBVEvValue right);

 private:
  TBVEvOperation fOperation;
};

// NOT: negates the boolean operand that follows it in the queue.
class TBVEvElementNegation : public TBVEvElement {
 public:
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;
};

// A number literal (integer or float); environments may overwrite its value in place.
class TBVEvElementConstant : public TBVEvElement {
 public:
  explicit TBVEvElementConstant(TBVEvValue v) : fValue(std::move(v)) {}
  const TBVEvValue& Value() const { return fValue; }
  void SetValue(const TBVEvValue& v) { fValue = v; }
  TBVEvValue EvaluateFrom(TBVFiFo&) override { return fValue; }

 private:
  TBVEvValue fValue;
};

class TBVEvElementString : public TBVEvElement {
 public:
  explicit TBVEvElementString(std::string text) { SetText(std::move(text)); }
  const std::string& Text() const { return fText; }
  // Kept cut to the longest string value so that evaluating needs no cut.
  void SetText(std::string text) {
    EvCutString(text, BVEvMaxStringLength);
    fText = std::move(text);
  }
  TBVEvValue EvaluateFrom(TBVFiFo&) override;

 private:
  std::string fText;
};

// Reads one field of a dataset's current record.
class TBVEvElementDataField : public TBVEvElement {
 public:
  explicit TBVEvElementDataField(TField* field);
  TDataSet* DataSet() const { return fDataSet; }
  int FieldIndex() const { return fFieldIndex; }
  TField* Field() const { return fField; }
  TBVEvValue EvaluateFrom(TBVFiFo&) override;

  // How a field's class reads into a value.
  enum TReading : uint8_t { frString, frInteger, frFloat, frBoolean, frUnknown };

 private:
  TDataSet* fDataSet;
  int fFieldIndex;
  TField* fField;
  std::string fFieldName;
  // The reading of the field object last read; default fields are made anew
  // at every open, so it is worked out again when the object changes.
  TField* fReadField = nullptr;
  uint8_t fReadType = 0;
  TReading fReading = frUnknown;
};

// The field a variable name stands for: "FIELD" in the first dataset that has
// it, or "DATASET.FIELD"; nullptr when none.
TField* FindDataField(const TBVDataSetList& list, const std::string& name);

class TBVEvElementError : public TBVEvElement {
 public:
  explicit TBVEvElementError(std::string message) : fMessage(std::move(message)) {}
  const std::string& Message() const { return fMessage; }
  TBVEvValue EvaluateFrom(TBVFiFo&) override { return TBVEvValue::Error(fMessage); }

 private:
  std::string fMessage;
};

// Marks the end of a function's arguments; never evaluated.
class TBVEvElementArgumentEnd : public TBVEvElement {
 public:
  bool IsArgumentEnd() const override { return true; }
};

// One evaluated argument of a function call.
struct TBVEvResultClass {
  TBVEvValue Value;
};

// Base of the built-in functions: arguments are evaluated, all of them, before
// Compute runs; in an accumulation pass Accumulate runs first.
class TBVEvElementFunction : public TBVEvElement {
 public:
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;
  virtual void Accumulate() {}
  virtual TBVEvValue Compute();

  const std::vector<TBVEvResultClass>& Arguments() const { return fArguments; }
  int ArgCount() const { return static_cast<int>(fArguments.size()); }
  const TBVEvValue& Arg(int i) const { return fArguments.at(static_cast<size_t>(i)).Value; }

 protected:
  // Evaluates the elements up to the argument end into Arguments.
  void CollectArguments(TBVFiFo& queue);
  // Clears Arguments; the capacity stays so that later calls need not allocate.
  void ReleaseArguments() { fArguments.clear(); }

 private:
  std::vector<TBVEvResultClass> fArguments;
};

class TBVEvaluator {
 public:
  TBVEvaluator();
  virtual ~TBVEvaluator();
  TBVEvaluator(const TBVEvaluator&) = delete;
  TBVEvaluator& operator=(const TBVEvaluator&) = delete;

  // Made empty and owned on first read when there is none.
  TBVDataSetList* DataSetList();
  void SetDataSetList(TBVDataSetList* list);
  TBVEvEnvironment* LocalEnvironment() const { return fLocalEnvironment; }
  void SetLocalEnvironment(TBVEvEnvironment* env) { fLocalEnvironment = env; }

  // Parses the text into a new queue; never raises for bad text.
  void PrepareExpr(const std::string& text);
  void UnprepareExpr();
  bool Prepared() const { return fPrepared; }
  // Raises EBVEvalError when not prepared; EIntOverflow or EOverflow on overflow.
  TBVEvValue Evaluate();
  void RunAggregation();
  void ResetAggregates();
  bool HasAggregates() const;
  TBVEvValue EvaluateOnce(const std::string& text);

  // The prepared queue, nullptr when not prepared.
  TBVFiFo* Queue() const { return fQueue.get(); }

 protected:
  // argText is nullptr for a name written without parentheses.
  virtual void ResolveFunction(const std::string& name, const std::string* argText);
  virtual void ResolveVariable(const std::string& name);

 private:
  void ParseRelation(std::string_view text);
  // Operator characters exchanged in the text, by an enclosing "-" or "/".
  struct TFlip {
    bool first;     // its first character
    bool interior;  // the characters between its first and last
  };
  void ParseSum(std::string_view text, TFlip flip = TFlip{false, false});
  void ParseTerm(std::string_view text, TFlip flip = TFlip{false, false});
  void ParseFactor(std::string_view text);
  void ParseNumber(std::string_view text);
  void ParseArguments(std::string_view text);
  void AppendError(std::string message);
  // Guards the parser's recursion; false (with an error appended) when too deep.
  bool Enter(std::string_view text);

  TBVDataSetList* fDataSetList = nullptr;
  std::unique_ptr<TBVDataSetList> fOwnDataSetList;
  TBVEvEnvironment* fLocalEnvironment = nullptr;
  std::unique_ptr<TBVFiFo> fQueue;
  bool fPrepared = false;
  int fDepth = 0;
};

// One expression evaluated once, as a command line shows it: the kind's name
// ("INTEGER", "FLOAT", "STRING", "BOOLEAN", "ERROR") and the value's text (an
// error's message). Names resolve against the datasets (may be nullptr), the
// local environment (may be nullptr) and the global one. Raises what Evaluate
// raises (arithmetic overflow, dataset failures).
struct TBVEvTextResult {
  std::string Kind;
  std::string Text;
};
TBVEvTextResult EvaluateToText(const std::string& expression, TBVDataSetList* dataSets = nullptr,
                               TBVEvEnvironment* localEnvironment = nullptr);
