// An access object over a meta constructor of the test's own, showing the constructor's
// declaration or another one the test gives (a declaration read back from its keeper).
#pragma once

#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omMetaConstructor.h"

namespace zn::test {

class TTestGlobal : public TOMGlobal {
 public:
  explicit TTestGlobal(TMetaConstructor& constructor, TDeclaration* declaration = nullptr)
      : constructor_(constructor), declaration_(declaration) {}
  TMetaConstructor* MetaConstructor() const override { return &constructor_; }
  TDeclaration* GetDeclaration() const override {
    return declaration_ != nullptr ? declaration_ : constructor_.GetDeclaration();
  }

 private:
  TMetaConstructor& constructor_;
  TDeclaration* declaration_;  // not owned; nil: the constructor's
};

}  // namespace zn::test
