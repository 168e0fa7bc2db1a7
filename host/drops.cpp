#include "drops.h"

#include <nlohmann/json.hpp>

namespace takeforge::host {
namespace {

constexpr std::string_view DROP_PREFIX = "/.host-drop/";

// Builds File objects from the staged bytes and dispatches them where the pointer was, so the
// studio's own drop handler reads them like any other drop.
constexpr const char* DROP_FUNCTION = R"JS(async ({ files, x, y }) => {
  const list = await Promise.all(files.map(async (f) => {
    const reply = await fetch(f.url);
    return new File([await reply.arrayBuffer()], f.name);
  }));
  const dataTransfer = new DataTransfer();
  for (const file of list) dataTransfer.items.add(file);
  const target = document.elementFromPoint(x, y) || document.body;
  target.dispatchEvent(new DragEvent('drop', {
    bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer,
  }));
})JS";

}  // namespace

std::string DropStore::stage(std::vector<DroppedFile> files, double x, double y) {
  nlohmann::json refs = nlohmann::json::array();
  for (DroppedFile& f : files) {
    std::string path = std::string(DROP_PREFIX) + std::to_string(next_++);
    refs.push_back({{"url", path}, {"name", f.name}});
    waiting_.emplace(path, std::move(f.bytes));
  }
  nlohmann::json args = {{"files", refs}, {"x", x}, {"y", y}};
  // The arguments are JSON with every non-ASCII character escaped: a plain JS literal.
  return std::string("(") + DROP_FUNCTION + ")(" + args.dump(-1, ' ', true) + ")";
}

std::optional<std::string> DropStore::take(std::string_view path) {
  auto it = waiting_.find(path);
  if (it == waiting_.end()) return std::nullopt;
  std::string bytes = std::move(it->second);
  waiting_.erase(it);
  return bytes;
}

bool DropStore::isDropPath(std::string_view path) {
  return path.substr(0, DROP_PREFIX.size()) == DROP_PREFIX;
}

}  // namespace takeforge::host
