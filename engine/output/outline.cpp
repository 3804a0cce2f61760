#include <brevia/output/outline.h>

void TBVOutline::SetTreeNodes(TBVOutlineTreeNodes* nodes) {
  fTreeNodes = nodes;
  if (!fTreeNodes) return;
  fTreeNodes->BeginUpdate();
  fTreeNodes->Clear();
  fTreeNodes->EndUpdate();
}

void TBVOutline::Clear() {}

TBVOutlineTarget TBVOutline::Find(TBVOutlineNode) const { return {}; }
