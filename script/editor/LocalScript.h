// A script with a file store of its own: the store holds the entry file "\main.znl", and
// the context, made on first use from the program's script context, mounts the store in
// its file-system root as "local", so that the script reaches its own files as
// "local:\...". The script action and the script button of forms each hold one.
//
// Invariants: the store exists from construction to destruction; the context, once made,
// goes before the store, since its root refers to the store.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zn {

class TContext;
class TVFSLocal;
class TVFSRoot;

inline constexpr std::string_view kMainScriptPath = "\\main.znl";

class TLocalScript {
 public:
  TLocalScript();
  ~TLocalScript();
  TLocalScript(const TLocalScript&) = delete;
  TLocalScript& operator=(const TLocalScript&) = delete;

  TVFSLocal& Store() const { return *store_; }
  // Made on first use; raises when the program's context has no file-system root.
  TContext& GetContext();
  TVFSRoot& GetRoot();
  bool HasContext() const { return context_ != nullptr; }
  // Writes "\main.znl" holding an empty string cell when the store has none.
  void EnsureMainScript();
  // The text of "\main.znl"; empty when missing.
  std::string MainScriptText() const;
  // Parses "\main.znl" in a child of the context (freed after the parse) and runs it in a
  // second child, given its values by `bind` first; the result is released. A script
  // error passes on after both are freed.
  void RunMain(const std::function<void(TContext& run)>& bind);

 private:
  void EnsureContext();

  std::unique_ptr<TVFSLocal> store_;
  std::unique_ptr<TContext> context_;
  TVFSRoot* root_ = nullptr;  // held by the context under "filestore"
};

}  // namespace zn
