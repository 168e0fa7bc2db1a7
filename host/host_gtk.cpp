// The host on GTK 3 with WebKitGTK 4.1: the window, the web view, the private scheme that serves
// the embedded studio, downloads into the user's download folder, and dropped files.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "app.h"
#include "downloads.h"
#include "drops.h"
#include "platform.h"

namespace takeforge::host {
namespace {

namespace fs = std::filesystem;

// Runs one GTK window holding a WebKit view and answers the view's callbacks on the GTK main loop.
// runHost builds a GtkHost on its stack, open() wires the signals and loads the start page, and
// gtk_main then blocks until the window's destroy signal ends the loop. Page requests come back
// through onSchemeRequest, which serves embedded assets or dropped files that deliverDrop staged.
// Calls into the page go through evaluate, whose callback travels on the heap until onEvaluated
// runs and frees it. The static handlers get the host as a raw pointer, so it must outlive the
// loop.
std::string userDir(const char* base) { return std::string(base) + "/" + APP_ID; }

// GLib returns null when the desktop configures no download folder; the fallback is then Downloads
// under the home directory. The folder may not exist yet, so onDecideDestination creates it.
fs::path downloadFolder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return xdg ? fs::path(xdg) : fs::path(g_get_home_dir()) / "Downloads";
}

class GtkHost : public HostControl {
 public:
  // The asset table is held by reference and must outlive the host, while the hooks are copied.
  GtkHost(const AssetTable& assets, const HostHooks& hooks) : assets_(assets), hooks_(hooks) {}

  // Clearing the flag tells a close answer that arrives later not to touch this object. The timer
  // has to go too, because its callback holds a raw pointer to the host.
  ~GtkHost() override {
    *alive_ = false;
    if (closeTimer_) g_source_remove(closeTimer_);
    if (context_) g_object_unref(context_);
  }

  bool open(std::string& error) {
    // Stores must persist between runs: a website data manager with real directories.
    const std::string data = userDir(g_get_user_data_dir());
    const std::string cache = userDir(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager, so the one from the constructor is
    // dropped here.
    g_object_unref(manager);
    // The scheme must be registered before the start page is loaded, since that page is itself
    // served through it.
    webkit_web_context_register_uri_scheme(context_, SCHEME, &GtkHost::onSchemeRequest, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkHost::onDownloadStarted), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_) {
      error = "the main window could not be created";
      return false;
    }
    gtk_widget_set_name(window_, WINDOW_LABEL);
    gtk_window_set_role(GTK_WINDOW(window_), WINDOW_LABEL);
    gtk_window_set_title(GTK_WINDOW(window_), WINDOW_TITLE);
    gtk_window_set_default_size(GTK_WINDOW(window_), WINDOW_WIDTH, WINDOW_HEIGHT);
    // Only the fields named by the GDK_HINT_MIN_SIZE flag are read, so the zeros elsewhere set no
    // limit.
    GdkGeometry limits{};
    limits.min_width = WINDOW_MIN_WIDTH;
    limits.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkHost::onDeleteEvent), this);
    // Destroying the window is what ends gtk_main, and with it runHost, whichever path closed it.
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context_);
    if (!view) {
      error = "the web view could not be created";
      return false;
    }
    // A borrowed pointer: the window owns the view once it is added as a child, and the view goes
    // when the window is destroyed.
    view_ = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::onDecidePolicy), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkHost::onDragDataReceived), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkHost::onDragDrop), this);
    gtk_container_add(GTK_CONTAINER(window_), view);

    const std::string start = std::string(ORIGIN) + START_PAGE;
    webkit_web_view_load_uri(view_, start.c_str());
    gtk_widget_show_all(window_);
    return true;
  }

  // The callback is moved to the heap because the call returns before the script has run;
  // onEvaluated takes it back and deletes it. The null world name selects the page's own script
  // world, so the body can see functions the page put on globalThis.
  void evaluate(const std::string& body, Done done) override {
    auto* pending = new Done(std::move(done));
    webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, &GtkHost::onEvaluated,
                                                   pending);
  }

  // The path travels with the callback, as onSnapshot needs it both to write the file and to
  // report the result.
  void snapshot(const std::string& pngPath, Done done) override {
    auto* pending = new std::pair<std::string, Done>(pngPath, std::move(done));
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &GtkHost::onSnapshot,
                                 pending);
  }

  // Adds the view's offset inside the window to the window's screen origin. With the window at
  // (100, 50) and the view at (0, 30) within it, the result is (100, 80).
  void viewOrigin(int& x, int& y) override {
    int wx = 0, wy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window_), &x, &y);
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_, 0, 0, &wx, &wy);
    x += wx;
    y += wy;
  }

  // Closes at once, without running the page's before-close script.
  void quit() override { destroyWindow(); }

 private:
  // The user closes the window: the page first stores what it still holds, then the window
  // goes, when the page answers or after BEFORE_CLOSE_TIMEOUT_MS, whichever comes first.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // closing_ is never reset, so further close requests while the page is still answering start
    // no second script or timer.
    if (!host->closing_) host->closeAfterPage();
    // TRUE stops GTK's default handling, which would destroy the window before the page has
    // answered.
    return TRUE;
  }

  // Starts the timer and the page script side by side, and both end in destroyWindow. If the page
  // answers after 300 ms, the timer is removed; if 2000 ms pass first, a later answer finds no
  // window left to destroy.
  void closeAfterPage() {
    closing_ = true;
    closeTimer_ = g_timeout_add(
        BEFORE_CLOSE_TIMEOUT_MS,
        [](gpointer self) -> gboolean {
          auto* host = static_cast<GtkHost*>(self);
          // Returning G_SOURCE_REMOVE already drops this source, so the id is cleared first to
          // keep destroyWindow from removing it as well.
          host->closeTimer_ = 0;
          host->destroyWindow();
          return G_SOURCE_REMOVE;
        },
        this);
    // The answer may come after the host is gone (its loop has ended by then).
    evaluate(BEFORE_CLOSE_SCRIPT, [this, alive = alive_](bool, const std::string&) {
      // The result is ignored: a script that fails closes the window just as one that succeeds.
      if (*alive) destroyWindow();
    });
  }

  void destroyWindow() {
    if (closeTimer_) g_source_remove(closeTimer_);
    closeTimer_ = 0;
    // window_ is emptied before the destroy call, so signals raised during it, or a second call,
    // find null and do nothing.
    if (GtkWidget* window = std::exchange(window_, nullptr)) gtk_widget_destroy(window);
  }

  // Nothing may throw across a GTK callback: every failure here becomes a response.
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    try {
      if (DropStore::isDropPath(path)) {
        // take() hands the bytes out once, so a second request for the same path leaves asset
        // empty and gets the 404 below.
        if (auto bytes = host->drops_.take(path)) {
          asset = ServedAsset{std::move(*bytes), "application/octet-stream"};
        }
      } else {
        asset = serveAsset(host->assets_, path);
      }
    } catch (const std::exception& e) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
      webkit_uri_scheme_request_finish_error(request, error);
      // WebKit keeps its own copy of the error, so this one is still ours to free.
      g_error_free(error);
      return;
    }
    const int status = asset ? 200 : 404;
    if (!asset) asset = ServedAsset{"Not Found", "text/plain"};
    // g_bytes_new copies the data, because WebKit may read the stream after this function and its
    // local asset are gone.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, asset->contentType.c_str());
    // Streaming wasm compilation reads the type from the headers, not from the content type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
    // The response takes ownership of the headers, which is why they are not released with the
    // other objects below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // Later loads, such as a reload, also reach FINISHED; loaded_ keeps the hook to one call per
    // host.
    if (event != WEBKIT_LOAD_FINISHED || host->loaded_) return;
    host->loaded_ = true;
    if (host->hooks_.pageLoaded) host->hooks_.pageLoaded(*host);
  }

  // The page never navigates to a dropped file.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && g_str_has_prefix(uri, "file:")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the decision to WebKit's default handling.
    return FALSE;
  }

  static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkHost::onDecideDestination),
                     self);
    g_signal_connect(download, "failed", G_CALLBACK(&GtkHost::onDownloadFailed), self);
  }

  // The host makes the download's file itself, new and never through a link, so that the name
  // is the download's from here on (later downloads see it as taken); WebKit then replaces that
  // empty file.
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    const std::string name = safeDownloadName(suggested ? suggested : "");
    std::error_code ec;
    const fs::path folder = downloadFolder();
    // The error code is not checked here: if the folder is still unusable, creating the file in it
    // fails and that reason is reported.
    fs::create_directories(folder, ec);
    std::string error;
    const fs::path target = createDownloadFile(folder, name, error);
    if (target.empty()) {
      // Cancelling makes WebKit emit "failed". With the handlers still connected, onDownloadFailed
      // would tell the page a second time, under the fallback name.
      g_signal_handlers_disconnect_by_data(download, self);
      webkit_download_cancel(download);
      host->tellDownloadFailed(name, error);
      return TRUE;
    }
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    // The file made above already exists, so without this WebKit would refuse to write to the
    // destination.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  // A download that fails after its file was made leaves no empty file behind, and the page
  // hears of it.
  static void onDownloadFailed(WebKitDownload* download, GError* error, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    // Used when the download fails before a destination was set, or when the destination is not a
    // file URI.
    std::string name = "download";
    if (const char* uri = webkit_download_get_destination(download)) {
      if (gchar* file = g_filename_from_uri(uri, nullptr, nullptr)) {
        std::error_code ec;
        // symlink_status does not follow links, so a link at this path is left alone. Only an
        // empty file is removed; one that already holds data stays. If the size cannot be read,
        // file_size returns its maximum value, not 0, and nothing is deleted.
        if (fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) == 0) {
          fs::remove(file, ec);
        }
        name = fs::path(file).filename().string();
        g_free(file);
      }
    }
    host->tellDownloadFailed(name, error ? error->message : "the download failed");
  }

  void tellDownloadFailed(const std::string& name, const std::string& reason) {
    g_warning("download %s failed: %s", name.c_str(), reason.c_str());
    using nlohmann::json;
    // Dumping as JSON gives a quoted and escaped script literal, so a name like a"b becomes "a\"b"
    // and cannot end the string early. The replace handler substitutes bytes that are not UTF-8,
    // where the default would throw inside a GTK callback.
    auto text = [](const std::string& s) {
      return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    evaluate(std::string("globalThis.") + DOWNLOAD_FAILED_FUNCTION + "?.(" + text(name) + ", " +
                 text(reason) + "); return true;",
             [](bool, const std::string&) {});
  }

  // WebKitGTK does not give the page the files of a desktop drop: collect them here and hand them
  // to the page once the drop happens. Data may arrive while hovering or after the drop.
  static void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* data, guint, guint, gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    gchar** uris = gtk_selection_data_get_uris(data);
    // Data without URIs, such as dragged text, leaves the stored drag state as it was.
    if (!uris) return;
    host->dragContext_ = context;
    // The same drag can deliver its data more than once; clearing first keeps the files from being
    // listed twice.
    host->dragUris_.clear();
    for (gchar** u = uris; *u; ++u) host->dragUris_.emplace_back(*u);
    g_strfreev(uris);
    // This is the case where the drop came first and was waiting for its data; otherwise
    // onDragDrop delivers.
    if (host->dropWaiting_ == context) host->deliverDrop();
  }

  static gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint,
                             gpointer self) {
    auto* host = static_cast<GtkHost*>(self);
    host->dropX_ = x;
    host->dropY_ = y;
    host->dropWaiting_ = context;
    // The URIs already arrived while hovering over the view. If not, dropWaiting_ makes
    // onDragDataReceived deliver them when they come.
    if (host->dragContext_ == context) host->deliverDrop();
    return FALSE;  // WebKit still runs its own drop handling for the page's events
  }

  // Reads the listed files fully into memory, stages them and runs the resulting script in the
  // page. Files that cannot be read are skipped with a warning and the rest still go; if none is
  // left, no event is sent.
  void deliverDrop() {
    std::vector<DroppedFile> files;
    for (const std::string& uri : dragUris_) {
      gchar* filename = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
      // Null for a URI that is not a local file, for example an http link dragged from a browser.
      if (!filename) continue;
      gchar* contents = nullptr;
      gsize length = 0;
      gchar* base = g_path_get_basename(filename);
      if (g_file_get_contents(filename, &contents, &length, nullptr)) {
        // The explicit length keeps binary content whole, including zero bytes.
        files.push_back({base, std::string(contents, length)});
      } else {
        g_warning("dropped file %s could not be read", filename);
      }
      // On a failed read contents is still null, which g_free accepts.
      g_free(contents);
      g_free(base);
      g_free(filename);
    }
    // Reset before the early return, so that an unreadable drop does not leave state behind for
    // the next one.
    dropWaiting_ = nullptr;
    dragContext_ = nullptr;
    dragUris_.clear();
    if (files.empty()) return;
    const std::string script = drops_.stage(std::move(files), dropX_, dropY_);
    // Returning the script's value makes the async body wait for it if it is a promise, so a
    // failure while fetching the files reaches this callback.
    evaluate("return " + script + ";", [](bool ok, const std::string& error) {
      if (!ok) g_warning("dropped files did not reach the page: %s", error.c_str());
    });
  }

  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back ownership from evaluate, so the callback is freed on both the error and the
    // success path.
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (!value) {
      (*done)(false, error ? error->message : "evaluation failed");
      if (error) g_error_free(error);
      return;
    }
    char* json = jsc_value_to_json(value, 0);
    (*done)(true, json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }

  // Ends what snapshot started: the callback gets the PNG's path on success and a message when
  // either the capture or the writing fails.
  static void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::pair<std::string, Done>> pending(
        static_cast<std::pair<std::string, Done>*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
      pending->second(false, error ? error->message : "snapshot failed");
      if (error) g_error_free(error);
      return;
    }
    bool written =
        cairo_surface_write_to_png(surface, pending->first.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    pending->second(written, written ? pending->first : "could not write " + pending->first);
  }

  const AssetTable& assets_;
  HostHooks hooks_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  bool closing_ = false;
  guint closeTimer_ = 0;
  // Shared because the close callback keeps its own copy, which stays readable after the host is
  // destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DropStore drops_;
  // The drag whose URIs are in dragUris_, while dropWaiting_ is the drag already dropped. Both
  // serve only for comparison: no reference is held, so they must not be dereferenced.
  GdkDragContext* dragContext_ = nullptr;
  GdkDragContext* dropWaiting_ = nullptr;
  std::vector<std::string> dragUris_;
  double dropX_ = 0, dropY_ = 0;
};

}  // namespace

int runHost(const AssetTable& assets, const HostHooks& hooks, std::string& error) {
  // Set before GTK starts, because it takes the window class from the program name while
  // initializing.
  g_set_prgname(APP_ID);
  g_set_application_name(PRODUCT_NAME);
  // Unlike gtk_init, this returns false instead of ending the process, so the caller can print the
  // reason.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    error = std::string("cannot open display ") + (display ? display : "(DISPLAY is not set)");
    return 1;
  }
  GtkHost host(assets, hooks);
  if (!host.open(error)) return 1;
  gtk_main();
  return 0;
}

}  // namespace takeforge::host
