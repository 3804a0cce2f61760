#pragma once
// TBVOutline: the headings kept beside the pages (bands with OutlineText
// print them), shown in a tree view. The page list fills it from the pages'
// own marks, as pages are added and when a report file is loaded.
#include <cstdint>
#include <string>
#include <vector>

// A tree node as the tree view identifies it.
using TBVOutlineNode = const void*;

// The tree view's node collection, implemented by whoever shows the outline.
class TBVOutlineTreeNodes {
 public:
  virtual ~TBVOutlineTreeNodes() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  // A new node under `parent` (null: at the top level), last among its siblings.
  virtual TBVOutlineNode Add(TBVOutlineNode parent, const std::string& title) = 0;
};

// What a heading gives: the page it is on (0 when not found) and its
// rectangle on that page, in the page picture's pixels.
struct TBVOutlineTarget {
  int PageNumber = 0;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TBVOutlineHeading {
  std::string Title;
  int Level = 0;
  TBVOutlineTarget Target;
  TBVOutlineNode Node = nullptr;
};

class TBVOutline {
 public:
  // Deeper headings hang under the last one at this depth.
  static constexpr int kMaxLevel = 31;

  // Stores `nodes` (not owned; may be null); when not null, rebuilds that
  // tree from the headings inside BeginUpdate/EndUpdate.
  void SetTreeNodes(TBVOutlineTreeNodes* nodes);
  TBVOutlineTreeNodes* TreeNodes() const { return fTreeNodes; }
  // Forgets the headings, and empties the tree shown.
  void Clear();
  // Appends a heading; a tree being shown gets its node at once. A level
  // deeper than one below the previous heading's hangs under that heading.
  void Add(const std::string& title, int level, const TBVOutlineTarget& target);
  int Count() const { return static_cast<int>(fHeadings.size()); }
  const TBVOutlineHeading& Items(int i) const { return fHeadings.at(static_cast<size_t>(i)); }
  TBVOutlineTarget Find(TBVOutlineNode node) const;

 private:
  void AddNode(TBVOutlineHeading& h);

  TBVOutlineTreeNodes* fTreeNodes = nullptr;
  std::vector<TBVOutlineHeading> fHeadings;
  std::vector<TBVOutlineNode> fLastAt;  // the latest node at each level while building
};
