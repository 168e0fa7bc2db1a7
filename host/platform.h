// The one seam between the host and the platform's window and web view. A backend (GTK and
// WebKitGTK here; WebView2 on Windows) implements runHost for its platform.
#pragma once

#include <functional>
#include <string>

#include "assets.h"

namespace takeforge::host {

// What code embedding the host may ask of the running window; the product itself asks nothing,
// the host tests drive the page through it.
class HostControl {
 public:
  virtual ~HostControl() = default;
  using Done = std::function<void(bool ok, const std::string& jsonOrError)>;
  // Runs the body of an async JS function in the page; its result arrives as JSON.
  virtual void evaluate(const std::string& asyncFunctionBody, Done done) = 0;
  // Writes a PNG of the web view's visible content.
  virtual void snapshot(const std::string& pngPath, Done done) = 0;
  // Top-left corner of the web view on the screen, in screen pixels.
  virtual void viewOrigin(int& x, int& y) = 0;
  virtual void quit() = 0;
};

// Before the main window closes, a backend runs this script in the page and waits for the
// promise it returns, but no longer than BEFORE_CLOSE_TIMEOUT_MS, then closes the window. The
// studio writes the save it is still holding back; a page that does not answer never keeps the
// window open.
inline constexpr const char* BEFORE_CLOSE_SCRIPT =
    "return await globalThis.__takeforgeBeforeClose?.();";
inline constexpr unsigned BEFORE_CLOSE_TIMEOUT_MS = 2000;

// When a download cannot be saved, a backend calls this page function with the file name and
// the platform's reason, so that the studio can say so; a page without it is left alone.
inline constexpr const char* DOWNLOAD_FAILED_FUNCTION = "__takeforgeDownloadFailed";

struct HostHooks {
  // Called once the start page has finished loading.
  std::function<void(HostControl&)> pageLoaded;
};

// Opens the main window on the studio served from `assets`, runs until the window closes, and
// returns 0; on failure returns non-zero with the platform's error in `error`.
int runHost(const AssetTable& assets, const HostHooks& hooks, std::string& error);

}  // namespace takeforge::host
