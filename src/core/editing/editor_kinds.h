#pragma once

#include <string_view>

namespace vantrel {

// The kinds of constant editor. Each function of a definitions file names
// its kind by the keyword on its type line.
enum class EditorKind {
  bit_switches,     // D8LR: eight switches of one byte
  signed_slider,    // D8SL1: a slider over a signed byte
  switched_slider,  // D8SL2: a switch byte, and a slider for its second setting
  picture_choice,   // D8P1: two settings, each with a picture
};

// What an editor reads from its function's blocks: `values` addresses and
// defaults (one per byte it edits) and `data_lines` DATA lines.
struct BlockShape {
  int values;
  int data_lines;
};

struct EditorKindInfo {
  EditorKind kind;
  const char* keyword;  // the type line, compared exactly
  BlockShape shape;
  // The DATA line (0-based) of a slider's minimum; the maximum follows it.
  // -1 for the kinds without a slider.
  int minimum_line;

  bool has_slider() const { return minimum_line >= 0; }
};

// Every kind, in the order the keywords are tried.
inline constexpr EditorKindInfo kEditorKinds[] = {
    {EditorKind::bit_switches, "D8LR", {1, 12}, -1},
    {EditorKind::signed_slider, "D8SL1", {1, 5}, 3},
    {EditorKind::switched_slider, "D8SL2", {2, 9}, 7},
    {EditorKind::picture_choice, "D8P1", {1, 9}, -1},
};

// The kind a type keyword names (exact, case-sensitive); nullptr for a type
// that has no editor.
inline const EditorKindInfo* find_editor_kind(std::string_view keyword) {
  for (const EditorKindInfo& info : kEditorKinds)
    if (keyword == info.keyword) return &info;
  return nullptr;
}

// The table's entry of `kind`.
inline const EditorKindInfo& editor_kind(EditorKind kind) {
  return kEditorKinds[static_cast<int>(kind)];
}

}  // namespace vantrel
