// Reading the page's script, by the capture tool's reader.
#include "platform/window/web/page_script.h"

namespace window {

std::variant<RunScript, std::string> ReadPageScript(const std::vector<PageParameter>& parameters) {
    RunScriptReader reader(ScriptSpelling::kAddress);
    for (const auto& [name, value] : parameters) {
        if (!RunScriptReader::Reads(name)) continue;
        if (std::string bad = reader.Read(name, value); !bad.empty()) return bad;
    }
    // Without frames the run goes on until a real click: no pass is the last.
    if (std::string bad = reader.Finish(std::nullopt); !bad.empty()) return bad;
    return reader.Script();
}

}  // namespace window
