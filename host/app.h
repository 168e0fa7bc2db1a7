// The application's identity and its one window, fixed at build time.
#pragma once

namespace takeforge::host {

inline constexpr const char* PRODUCT_NAME = "Takeforge Beta";
inline constexpr const char* PRODUCT_VERSION = "1.0.2";
inline constexpr const char* APP_ID = "com.takeforge.beta";

inline constexpr const char* WINDOW_LABEL = "main";
inline constexpr const char* WINDOW_TITLE = "Takeforge Beta";
inline constexpr int WINDOW_WIDTH = 1380;
inline constexpr int WINDOW_HEIGHT = 860;
inline constexpr int WINDOW_MIN_WIDTH = 720;
inline constexpr int WINDOW_MIN_HEIGHT = 480;

// The page is served at the root of the host's private origin; the studio recognises this
// scheme as "inside the host".
inline constexpr const char* SCHEME = "takeforge";
inline constexpr const char* ORIGIN = "takeforge://app";
inline constexpr const char* START_PAGE = "/Takeforge.html";

inline constexpr const char* FAILURE_MESSAGE = "error while running Takeforge";

}  // namespace takeforge::host
