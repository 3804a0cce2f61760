#pragma once
// The function library: the registry of built-in functions and their elements.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <brevia/expr/evaluator.h>

// Makes a new element of a function class: the library's stand-in for a class
// reference with a virtual constructor.
using TBVEvElementClass = std::unique_ptr<TBVEvElementFunction> (*)();

template <class T>
std::unique_ptr<TBVEvElementFunction> CreateElementOf() {
  return std::make_unique<T>();
}

// One registered function.
struct TBVLibraryEntry {
  std::string Summary;   // signature, "|", description
  std::string ArgSpec;   // category digit, then one letter (B, N, S, V) per argument
  TBVEvElementClass ElementClass = nullptr;
  std::string FuncName;  // upper case
  std::string Supplier;
};

class TBVLibrary {
 public:
  virtual ~TBVLibrary() = default;
  // Appends an entry under the name; duplicates are kept and the first one wins on lookup.
  void AddEntry(TBVEvElementClass elementClass, const std::string& name, const std::string& summary,
                const std::string& argSpec, const std::string& supplier);
  // nullptr when the index is out of range.
  virtual const TBVLibraryEntry* EntryAt(int index) const;
  int Count() const { return static_cast<int>(fEntryList.size()); }
  // Case-insensitive; -1 when absent.
  int IndexOf(const std::string& name) const;

 private:
  // In registration order.
  std::vector<std::pair<std::string, std::unique_ptr<TBVLibraryEntry>>> fEntryList;
};

class TBVFunctionLibrary : public TBVLibrary {
 public:
  // A new element of the named function, or a TBVEvElementError "Unknown function : NAME".
  std::unique_ptr<TBVEvElement> CreateFunction(const std::string& name) const;
};

// The process-wide library with every built-in function registered.
TBVFunctionLibrary& BuiltinFunctions();
// The supplier text of the built-in entries.
extern const char* const BVBuiltinSupplier;

// Appends a function to BuiltinFunctions.
void RegisterFunction(TBVEvElementClass elementClass, const std::string& name, const std::string& summary,
                      const std::string& argSpec, const std::string& supplier);

// ---------------------------------------------------------------------------
// Built-in functions. Compute checks the count and kinds of its arguments.

class TBVEvIfFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvStrFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvUpperFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvLowerFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvPrettyFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvTimeFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvDateFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvCopyFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvTrue : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvFalse : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvIntFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvFracFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvSQRTFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvDivFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvTypeOfFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};
class TBVEvFormatNumericFunction : public TBVEvElementFunction {
 public:
  TBVEvValue Compute() override;
};

// Aggregates: state lives in the element, advanced by Accumulate in an
// accumulation pass and cleared by ResetState.
class TBVEvSumFunction : public TBVEvElementFunction {
 public:
  TBVEvSumFunction() { fIsAggregate = true; }
  void ResetState() override { fAssigned = false; }
  void Accumulate() override;
  TBVEvValue Compute() override;

 protected:
  virtual const char* Name() const { return "SUM"; }
  bool fAssigned = false;
  TBVEvValue fValue;  // kind, integer total, float total
};

class TBVEvAverageFunction : public TBVEvSumFunction {
 public:
  void ResetState() override;
  void Accumulate() override;
  TBVEvValue Compute() override { return fAverage; }

 protected:
  const char* Name() const override { return "AVERAGE"; }

 private:
  // A new element answers the integer 0 until its first reset.
  TBVEvValue fAverage = TBVEvValue::Integer(0);
  int fCount = 0;
};

class TBVEvMaxFunction : public TBVEvElementFunction {
 public:
  TBVEvMaxFunction() { fIsAggregate = true; }
  void ResetState() override { fAssigned = false; }
  void Accumulate() override;
  TBVEvValue Compute() override;

 protected:
  // Whether a value that compares so (<0, 0, >0) with the stored one replaces it.
  virtual bool Wins(int cmp) const { return cmp > 0; }
  virtual const char* Name() const { return "MAX"; }
  bool fAssigned = false;
  TBVEvValue fValue;
};

class TBVEvMinFunction : public TBVEvMaxFunction {
 protected:
  bool Wins(int cmp) const override { return cmp < 0; }
  const char* Name() const override { return "MIN"; }
};

// COUNT takes over the whole call: it counts passes, not values.
class TBVEvCountFunction : public TBVEvElementFunction {
 public:
  TBVEvCountFunction() { fIsAggregate = true; }
  TBVEvValue EvaluateFrom(TBVFiFo& queue) override;
  void ResetState() override { fCount = 0; }

 private:
  int32_t fCount = 0;
};
