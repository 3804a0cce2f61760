/*
 * Keeps headings with their targets and mirrors them into an optional node tree, hanging each
 * heading under the node last added one level up; Find maps a node back to its target.
 */
#include <brevia/output/outline.h>

#include <algorithm>

void TBVOutline::AddNode(TBVOutlineHeading& h) {
  // The level is capped at one past the deepest open level: after a lone level-0 heading, a
  // level-3 heading gets level 1 and hangs under it.
  const int level = std::min<int>(h.Level, static_cast<int>(fLastAt.size()));
  h.Node = fTreeNodes->Add(level > 0 ? fLastAt[static_cast<size_t>(level - 1)] : nullptr, h.Title);
  // Drops deeper levels, so later headings cannot nest under earlier branches.
  fLastAt.resize(static_cast<size_t>(level));
  fLastAt.push_back(h.Node);
}

void TBVOutline::SetTreeNodes(TBVOutlineTreeNodes* nodes) {
  // Stops nodes of a previous tree from matching in Find.
  for (TBVOutlineHeading& h : fHeadings) h.Node = nullptr;
  fLastAt.clear();
  fTreeNodes = nodes;
  if (!fTreeNodes) return;
  fTreeNodes->BeginUpdate();
  fTreeNodes->Clear();
  for (TBVOutlineHeading& h : fHeadings) AddNode(h);
  fTreeNodes->EndUpdate();
}

void TBVOutline::Clear() {
  fHeadings.clear();
  fLastAt.clear();
  if (fTreeNodes) fTreeNodes->Clear();
}

void TBVOutline::Add(const std::string& title, int level, const TBVOutlineTarget& target) {
  TBVOutlineHeading& h = fHeadings.emplace_back();
  h.Title = title;
  h.Level = std::clamp(level, 0, kMaxLevel);
  h.Target = target;
  if (fTreeNodes) AddNode(h);
}

TBVOutlineTarget TBVOutline::Find(TBVOutlineNode node) const {
  if (!node) return {};
  for (const TBVOutlineHeading& h : fHeadings)
    if (h.Node == node) return h.Target;
  return {};
}
