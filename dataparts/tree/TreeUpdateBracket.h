// The bracket of a tree control's updates that the data tree's merges and expand-mark
// changes run inside.
//
// Main thread only.
#pragma once

#include "controls/lists/ZnTree.h"

namespace zn {

// BeginUpdate on the control for the bracket's life; the end runs also on failure. A nil
// control makes the bracket do nothing.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TZnCustomTree* tree) : tree_(tree) {
    if (tree_ != nullptr) tree_->BeginUpdate();
  }
  ~TUpdateBracket() {
    if (tree_ != nullptr) tree_->EndUpdate();
  }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TZnCustomTree* tree_;  // not owned
};

}  // namespace zn
