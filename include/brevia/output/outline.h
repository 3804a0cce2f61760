#pragma once
// TBVOutline: the list of headings kept beside the pages, shown in a tree
// view. Nothing in the engine adds headings, so the list stays empty: giving
// the outline a tree empties that tree, and looking up a node finds nothing.
#include <cstdint>

// The tree view's node collection, implemented by whoever shows the outline.
class TBVOutlineTreeNodes {
 public:
  virtual ~TBVOutlineTreeNodes() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
};

// A tree node as the tree view identifies it.
using TBVOutlineNode = const void*;

// What a heading gives: the page it is on (0 when not found) and its
// rectangle on that page.
struct TBVOutlineTarget {
  int PageNumber = 0;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TBVOutline {
 public:
  // Stores `nodes` (not owned; may be null); when not null, rebuilds that
  // tree from the headings inside BeginUpdate/EndUpdate.
  void SetTreeNodes(TBVOutlineTreeNodes* nodes);
  TBVOutlineTreeNodes* TreeNodes() const { return fTreeNodes; }
  void Clear();
  int Count() const { return 0; }
  TBVOutlineTarget Find(TBVOutlineNode node) const;

 private:
  TBVOutlineTreeNodes* fTreeNodes = nullptr;
};
