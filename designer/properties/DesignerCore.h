// Start-up of the designer's core: the global property manager, made after the session
// layer's client start-up and freed after every property list made from it.
#pragma once

namespace zn {

// Nested calls only count; the matching last finalization frees what the first made.
void InitializeDesignerCore();
void FinalizeDesignerCore();

}  // namespace zn
