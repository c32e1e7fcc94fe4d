// Functions that reach beyond the data of the user who runs them (the metadata, files,
// programs, mail, devices, outside stores) refuse the scripts that a client sent to a
// server program: a data source's script contexts carry the mark "clientscript", and a
// logged-in user must not change the server's metadata or files through them. The
// server's setting server\allow_client_script_functions (default false) lets them run.
// Metadata scripts, scripts on the client and local mode never carry the refusal.
#pragma once

#include <string>
#include <string_view>

namespace zn {

class TContext;

// The setting that lets a server run such functions from client scripts.
inline constexpr std::string_view kClientScriptSettingSection = "server";
inline constexpr std::string_view kClientScriptSettingKey = "allow_client_script_functions";

// This process is a server program: its data layer runs in server mode.
bool IsServerProgram();
// The calling chain holds the mark of a client's script.
bool IsClientScript(const TContext& context);
// The text of the refusal for the function ("UNIT::NAME").
std::string ClientScriptRefusalText(std::string_view function);
// Raises EScript with the refusal text when the context runs a client's script in a
// server program whose settings do not allow it; nothing otherwise.
void CheckClientScriptAllowed(const TContext& context, std::string_view function);

}  // namespace zn
