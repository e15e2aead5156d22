// What an engine gets from a host that leaves a request out: nothing happens, nothing is found.
#include "script_host.h"

#include "avm1/value.h"
#include "display_object.h"
#include "movie/decode/definition.h"

namespace movie {

const Definition& ScriptHost::movie() const {
  static const Definition none;
  return none;
}

void ScriptHost::warn(const std::string&, const char*) {}
int ScriptHost::propertyIndex(const std::string&) const { return -1; }
avm1::Value ScriptHost::property(rt::DisplayObject&, int) { return {}; }
void ScriptHost::setProperty(rt::DisplayObject&, int, const avm1::Value&) {}
std::string ScriptHost::targetPath(const rt::DisplayObject&, bool) const { return {}; }
std::shared_ptr<rt::DisplayObject> ScriptHost::resolvePath(rt::DisplayObject&, const std::string&) {
  return nullptr;
}
std::shared_ptr<rt::DisplayObject> ScriptHost::levelOf(rt::DisplayObject&) { return nullptr; }
Matrix ScriptHost::worldMatrix(const rt::DisplayObject&) const { return {}; }
void ScriptHost::collectClips(rt::DisplayObject&, std::vector<std::weak_ptr<rt::DisplayObject>>&) {}
void ScriptHost::getUrl(const std::string& url, const std::string& window, std::uint8_t,
                        const std::shared_ptr<rt::DisplayObject>&) {
  openUrl(url, window);
}
std::string ScriptHost::joinUrl(const std::string&, const std::string& url) const { return url; }
int ScriptHost::addInterval(avm1::Value, avm1::Value, std::vector<avm1::Value>, double, bool) { return 0; }

}  // namespace movie
