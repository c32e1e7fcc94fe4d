// Helpers of the server list tests: the user filter written into a source's settings
// tree as its client half writes it.
#pragma once

#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omGlobal.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSFilter.h"

namespace zn::test {

// The filter of the text over the class, packed into node 8, and the switch of node 9 on.
inline void WriteUserFilter(TCustomDataSource& source, TOMGlobal& global, int32_t idt,
                            const std::string& text) {
  TDSFilter filter;
  filter.Global = &global;
  filter.SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
  filter.SetText(text);
  PCell block = filter.SaveToBlock().release();
  CellObjPack(block);
  source.Tree().WriteNode(8, block);
  source.SetUserFilterUsed(true);
}

}  // namespace zn::test
