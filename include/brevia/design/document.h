#pragma once
// What a designer window edits: one template's form, the selection, and the
// history of changes. Every change goes through here, so that each is one
// step of undo, restored as exact form text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brevia/core/bands.h>

class TComponent;
class TControl;
class TCustomBrevia;
class TBVCustomBand;
class TBVPrintable;

class TBVDesignDocument {
 public:
  // A blank A4 report: a page header, a detail band and a query to fill in.
  static std::unique_ptr<TBVDesignDocument> New();
  // EReadError names the file and line of a broken template.
  static std::unique_ptr<TBVDesignDocument> Open(const std::string& path);
  static std::unique_ptr<TBVDesignDocument> FromText(std::string_view text, const std::string& fileName);
  ~TBVDesignDocument();

  TComponent& Root() const { return *fRoot; }
  // Counts the times the form was read anew (undo, redo, a refused change):
  // a holder of pointers into it whose count is behind must find them again.
  uint64_t Generation() const { return fGeneration; }
  // The form's first report; null when it has none.
  TCustomBrevia* Report() const;
  const std::string& FileName() const { return fFileName; }
  bool Modified() const { return fModified; }
  // The form as it would be saved.
  std::string Text() const;

  // Replaces the file atomically; the document is then unmodified.
  void Save();
  void SaveAs(const std::string& path);

  // --- selection: controls of the form (bands, printable controls)
  const std::vector<TControl*>& Selection() const { return fSelection; }
  void Select(TControl* control, bool add = false);
  void SelectAll();
  void ClearSelection();
  bool IsSelected(const TControl* control) const;

  // --- changes, each one step of undo
  // Moves the selected controls by whole pixels; a band moves its edge
  // below instead (bands stand one under the other).
  void MoveSelection(int dx, int dy);
  void ResizeSelection(int dw, int dh);
  void SetBounds(TControl& control, int left, int top, int width, int height);
  // Lines the selected controls up with the first one selected, or gives
  // them its width or height; one step each.
  enum TAlignEdge { alLefts, alRights, alTops, alBottoms, alHorizontalCenters, alVerticalCenters };
  void AlignSelection(TAlignEdge edge);
  void SameSizeSelection(bool width, bool height);
  // One published property from text (Font.Size, Page.Orientation,
  // DataSet ...); EReadError with the property's own message, and the old
  // value stays.
  void SetProperty(TComponent& component, std::string_view property, std::string_view value);
  // Properties of one or more components as one step: all are set, or
  // none when one refuses (EReadError with its message).
  struct TPropertyEdit {
    TComponent* component;
    std::string property, value;
  };
  void SetProperties(const std::vector<TPropertyEdit>& edits);
  // A string list property (SQL, Lines ...) from text, one line a line.
  void SetLines(TComponent& component, std::string_view property, std::string_view text);
  // Its lines as text; EReadError when the property is no string list.
  std::string Lines(TComponent& component, std::string_view property) const;
  // A function environment property (a report's Functions) as names and
  // expression texts, and the whole list replaced as one step. Names are
  // upper-cased; an empty or repeated one is refused with EReadError.
  using TFunctionList = std::vector<std::pair<std::string, std::string>>;
  TFunctionList Functions(TComponent& component, std::string_view property) const;
  void SetFunctions(TComponent& component, std::string_view property, const TFunctionList& functions);
  // A band of a type on the report, named uniquely; a group header and
  // sub-detail get their own classes.
  TBVCustomBand* AddBand(TBVBandType type);
  // A group band with its footer band.
  TBVCustomBand* AddGroup(bool withFooter = true);
  // A sub-detail band with a header band.
  TBVCustomBand* AddSubDetail(bool withHeader = true, bool withFooter = false);
  // A control of a registered printable class on a band, at pixels; a size
  // of 0 is the class's own (a line of text for those without one).
  // It stays inside the band, moved up or left as far as it must.
  TBVPrintable* AddControl(const std::string& className, TBVCustomBand& band, int left, int top,
                           int width = 0, int height = 0);
  // The same where it overlaps no other control of the band, searched row by
  // row in steps of `step` pixels from the top left (there when none is free).
  TBVPrintable* AddControlInFreeSpot(const std::string& className, TBVCustomBand& band, int step);
  // The first such place for a control of that size; false when there is none.
  bool FreeSpot(const TBVCustomBand& band, int width, int height, int step, int& left, int& top) const;
  // A data text for DataSet.Field on a band at pixels; with `captionBand`,
  // also a label naming the field there, at the same left and at the foot
  // of that band. One step.
  TBVPrintable* AddFieldText(TBVCustomBand& band, const std::string& dataSet, const std::string& field, int left,
                             int top, TBVCustomBand* captionBand = nullptr);
  // Where a detail band's column captions go: the column header, else the
  // page header; null when there is neither (or `band` is no detail band).
  TBVCustomBand* CaptionBandFor(const TBVCustomBand& band) const;
  void DeleteSelection();
  // The selected controls (with what they hold) as form text, and back:
  // pasted controls land on `band` (bands on the report) with fresh names,
  // moved `step` pixels down and right while they would cover one there.
  std::string CopySelection() const;
  void CutSelection();
  void Paste(std::string_view text, TBVCustomBand* band, int step = 0);
  // The selected controls painted and printed over the others of their band.
  void BringSelectionToFront();

  // A drag is one step: begin, apply moves, end.
  void BeginGesture();
  void EndGesture();

  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  void Undo();
  void Redo();

  // The printable classes a palette offers: every registered class that
  // derives from TBVPrintable and can be made.
  static std::vector<std::string> ControlClasses();

  // After any change, undo or redo. `reloaded` is true when the form was
  // read again: every pointer into the old form is gone.
  std::function<void(bool reloaded)> OnChanged;

 private:
  TBVDesignDocument() = default;
  void Adopt(std::unique_ptr<TComponent> root);
  std::string UniqueName(const std::string& stem) const;
  // Runs a change as one step: on an error the form is put back as it was.
  void Change(const std::function<void()>& change);
  void Restore(const std::string& text);
  void Step(std::vector<std::string>& from, std::vector<std::string>& to);
  void Changed(bool reloaded);

  std::unique_ptr<TComponent> fRoot;
  std::string fFileName;
  bool fModified = false;
  std::vector<TControl*> fSelection;
  std::vector<std::string> fUndo, fRedo;
  std::string fGestureStart;
  int fGestureDepth = 0;
  uint64_t fGeneration = 0;
};
