// Files dropped from the desktop, handed to the page as an ordinary drop event. Web views that
// do not give the page the dropped files themselves call this with the files they collected.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace takeforge::host {

struct DroppedFile {
  std::string name;  // last path part, as the studio shows it
  std::string bytes;
};

// Dropped files waiting for the page to fetch them from the host's origin. Each is served once
// under a path that names no file on disk, so the page can reach nothing else through it.
class DropStore {
 public:
  // Keeps the files and returns the page script that fetches them and dispatches one drop event
  // at (x, y) in page coordinates, carrying the files in the order given.
  std::string stage(std::vector<DroppedFile> files, double x, double y);

  // The bytes behind a path made by stage(), handed out once.
  std::optional<std::string> take(std::string_view path);

  static bool isDropPath(std::string_view path);

 private:
  std::map<std::string, std::string, std::less<>> waiting_;
  unsigned long long next_ = 0;
};

}  // namespace takeforge::host
