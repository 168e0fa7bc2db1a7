// Host tests: each scenario runs the real host (window, web view, embedded studio) in a fresh
// child process of this executable, under an X server of its own, and prints one RESULT line;
// the tests read it back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "assets.h"
#include "downloads.h"
#include "platform.h"

namespace fs = std::filesystem;
using nlohmann::json;
using takeforge::host::HostControl;
using takeforge::host::WINDOW_TITLE;

namespace {

// ---------------------------------------------------------------- child side: scenarios

// Evaluates `body` every 100 ms until it returns something other than null.
void pollPage(HostControl& host, const std::string& body, std::function<void(json)> then) {
  // The callback runs later, so it copies body and then. host is captured by reference and must
  // outlive every pending poll.
  host.evaluate(body, [&host, body, then](bool ok, const std::string& result) {
    // A page error does not end the polling: it is logged and the script is tried again 100 ms
    // later. A script that throws each time therefore runs until the time limit set in
    // runScenario.
    if (!ok) {
      std::cerr << "page error: " << result << "\n";
    } else if (result != "null") {
      // The result is JSON text, so a page value of null arrives as the four letters "null".
      // Returning here, before the timer is set, is what ends the polling.
      then(json::parse(result));
      return;
    }
    // GLib takes a plain function and one pointer, so everything the next round needs travels in a
    // heap tuple. Each timer fires once, and the next round makes its own tuple.
    g_timeout_add(
        100,
        [](gpointer p) -> gboolean {
          auto* args =
              static_cast<std::tuple<HostControl*, std::string, std::function<void(json)>>*>(p);
          // The nested call copies the strings and the function into its own callback, so the
          // tuple can be deleted as soon as that call returns, even though its answer is still to
          // come.
          pollPage(*std::get<0>(*args), std::get<1>(*args), std::get<2>(*args));
          delete args;
          return G_SOURCE_REMOVE;
        },
        new std::tuple<HostControl*, std::string, std::function<void(json)>>(&host, body, then));
  });
}

// The result must fit on one line, because runChild parses only the line that starts with "RESULT
// ". dump() without an indent writes line breaks inside strings as escapes, and endl flushes
// before the host is told to quit.
void finish(HostControl& host, const json& result) {
  std::cout << "RESULT " << result.dump() << std::endl;
  host.quit();
}

// Used as the first poll of a scenario: null means "ask again", so nothing touches the studio
// before its global object exists.
constexpr const char* STUDIO_READY = "return globalThis.__studio ? true : null;";

// Runs in two steps, first the script, then a window snapshot written to artifact, and reports
// both in one object. The bake is asked for frames 1 to 0 on purpose: that range must make the C++
// constructor throw, so that the message can be read on the page. Engine objects are deleted by
// hand because JavaScript does not free C++ memory by itself.
void scenarioLoad(HostControl& host, const std::string& artifact) {
  pollPage(host, STUDIO_READY, [&host, artifact](json) {
    host.evaluate(R"JS(
      const { default: createEngine } = await import('./takeforge/engine.mjs');
      const engine = await createEngine();
      const opened = engine.openBVH('tiny.bvh',
        'HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\nMOTION\nFrames: 2\nFrame Time: 0.5\n1\n2\n');
      const frames = opened.take ? opened.take.numFrames : -1;
      // A C++ exception leaving the engine reaches the page with its message.
      const { errorMessage } = await import('./studio/core/engine-client.mjs');
      const rig = new engine.SourceRig(opened.take);
      const figure = engine.CharacterModel.standard();
      let thrown = null;
      try {
        new engine.GlbBake(rig, figure, false, null,
          { f0: 1, f1: 0, frameTime: 0.5, skeletonOnly: true, name: 'tiny' });
      } catch (err) {
        thrown = errorMessage(engine, err);
      }
      figure.delete();
      rig.delete();
      if (opened.take) opened.take.delete();
      return { frames, thrown, href: location.href, secure: isSecureContext };
    )JS",
                  [&host, artifact](bool ok, const std::string& result) {
                    // A failed script still yields a RESULT line, with the message under "error".
                    // The test then fails on its comparisons with the reason at hand, instead of
                    // waiting for the time limit.
                    json page = ok ? json::parse(result) : json{{"error", result}};
                    // mutable is needed because the captured copy of page gets one more key here.
                    // The result is sent only from inside this callback, since quitting earlier
                    // would cut the snapshot off.
                    host.snapshot(artifact, [&host, page](bool shot, const std::string&) mutable {
                      page["snapshot"] = shot;
                      finish(host, page);
                    });
                  });
  });
}

// pathsJson is pasted in as source text, which works because a JSON array is also a JavaScript
// literal. The hash must agree with fnv1a below: Math.imul multiplies in 32 bits but gives a
// signed number, and ">>> 0" makes it unsigned, so an empty body reports 2166136261 (0x811c9dc5)
// on both sides.
void scenarioAssets(HostControl& host, const std::string& pathsJson) {
  pollPage(host, STUDIO_READY, [&host, pathsJson](json) {
    host.evaluate("const paths = " + pathsJson + R"JS(;
      const out = [];
      for (const path of paths) {
        const reply = await fetch(path);
        const bytes = new Uint8Array(await reply.arrayBuffer());
        let hash = 0x811c9dc5;
        for (const b of bytes) hash = Math.imul(hash ^ b, 0x01000193) >>> 0;
        out.push({ path, status: reply.status, type: reply.headers.get('content-type'),
                   size: bytes.length, fnv: hash });
      }
      return out;
    )JS",
                  [&host](bool ok, const std::string& result) {
                    finish(host, ok ? json::parse(result) : json{{"error", result}});
                  });
  });
}

// Run twice on the same home, first with mode "write", then with "read". mode and token go into
// single-quoted JavaScript strings unescaped, so neither may hold a quote, a backslash or a line
// break. The object store is created only when the database is new; the second run opens the
// existing one at the same version and skips that step.
void scenarioStore(HostControl& host, const std::string& mode, const std::string& token) {
  pollPage(host, STUDIO_READY, [&host, mode, token](json) {
    host.evaluate("const mode = '" + mode + "', token = '" + token + R"JS(';
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('takeforge-host-test', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('kv');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const store = (how) => db.transaction('kv', how).objectStore('kv');
      const done = (req) => new Promise((resolve, reject) => {
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error);
      });
      if (mode === 'write') {
        localStorage.setItem('takeforge.hostTest', token);
        const tx = db.transaction('kv', 'readwrite');
        tx.objectStore('kv').put(token, 'token');
        await new Promise((resolve, reject) => {
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
        // localStorage reaches disk on a timer of the storage process.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        db.close();
        return { written: true };
      }
      const stored = await done(store('readonly').get('token'));
      return { local: localStorage.getItem('takeforge.hostTest'), indexed: stored ?? null };
    )JS",
                  [&host](bool ok, const std::string& result) {
                    // Any mode other than "write" ends in the read branch, where a missing
                    // IndexedDB entry is turned into null, because undefined would drop the key
                    // from the JSON.
                    finish(host, ok ? json::parse(result) : json{{"error", result}});
                  });
  });
}

// Offers each {name, text, studio} of offersJson as a download, one at a time as the studio
// does: through the studio's own download function when `studio` is set, else as a plain link.
// Reports the regular files in the folder once `expected` of them are complete.
void scenarioDownloads(HostControl& host, const std::string& folder, const std::string& offersJson,
                       const std::string& expected) {
  // The 400 ms pause after each click keeps the offers apart, so a second file of the same name
  // normally meets the first one already in the folder. The folder is watched only after the
  // script has returned.
  pollPage(host, STUDIO_READY, [&host, folder, offersJson, expected](json) {
    host.evaluate("const offers = " + offersJson + R"JS(;
      const { download } = await import('./studio/export/download.mjs');
      const offer = (name, text) => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
      };
      for (const { name, text, studio } of offers) {
        if (studio) download(text, name); else offer(name, text);
        await new Promise((resolve) => setTimeout(resolve, 400));
      }
      return true;
    )JS",
                  [&host, folder, expected](bool ok, const std::string& result) {
                    // A script error is only logged. Watching goes on, and if the files never
                    // arrive the run ends at the time limit.
                    if (!ok) std::cerr << "page error: " << result << "\n";
                    // This state serves every tick of the timer, so unlike the tuple in pollPage
                    // it is deleted only on the tick that finishes.
                    auto* state = new std::tuple<HostControl*, std::string, std::size_t>(
                        &host, folder, std::stoul(expected));
                    g_timeout_add(
                        200,
                        [](gpointer p) -> gboolean {
                          auto* s =
                              static_cast<std::tuple<HostControl*, std::string, std::size_t>*>(p);
                          json files = json::object();
                          std::error_code ec;
                          // With ec, a folder that does not exist yet gives an empty loop instead
                          // of an exception, so the timer simply looks again 200 ms later.
                          for (const auto& e : fs::directory_iterator(std::get<1>(*s), ec)) {
                            // is_regular_file() follows links, so a live link to a file would pass
                            // it. The second check leaves out links that a test planted before the
                            // download.
                            if (!e.is_regular_file() || e.is_symlink()) continue;
                            std::ifstream in(e.path(), std::ios::binary);
                            std::stringstream buf;
                            buf << in.rdbuf();
                            // Names and contents become JSON strings, and dump() throws on bytes
                            // that are not UTF-8. File names must therefore be cut between whole
                            // characters for the result to be printed at all.
                            files[e.path().filename().string()] = buf.str();
                          }
                          // The count alone is not enough: a file can show up under its name
                          // before its bytes do. With three files expected, three entries of which
                          // one is empty or still has ".wkdownload" in its name mean another
                          // round. For the same reason a test must not offer an empty text, which
                          // would never count as complete.
                          bool complete = files.size() >= std::get<2>(*s);
                          for (auto& [name, text] : files.items()) {
                            complete = complete && name.find(".wkdownload") == std::string::npos &&
                                       !text.get<std::string>().empty();
                          }
                          if (!complete) return G_SOURCE_CONTINUE;
                          // finish() comes before the delete because the host pointer is read out
                          // of the state.
                          finish(*std::get<0>(*s), files);
                          delete s;
                          return G_SOURCE_REMOVE;
                        },
                        state);
                  });
  });
}

// A download offered through the studio that the host cannot save: what the notice line says.
void scenarioDownloadRefused(HostControl& host) {
  // The value of the download call is ignored, as the refusal comes back from the host later. What
  // counts is the page's notice line, polled until it begins with "Could not save".
  pollPage(host, STUDIO_READY, [&host](json) {
    host.evaluate(R"JS(
      const { download } = await import('./studio/export/download.mjs');
      return download('the take', 'take.bvh');
    )JS",
                  [&host](bool, const std::string&) {
                    pollPage(host, R"JS(
                      const text = document.getElementById('notice').textContent;
                      return text.startsWith('Could not save') ? text : null;
                    )JS",
                             [&host](json notice) { finish(host, notice); });
                  });
  });
}

// GTK calls this when the drop target asks for the data. The list must end in a null pointer, and
// it may live on the stack because GTK makes its own copy of the addresses.
void offerUri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
  const char* uris[] = {static_cast<std::string*>(uri)->c_str(), nullptr};
  gtk_selection_data_set_uris(data, const_cast<char**>(uris));
}

// A second window offering a file as a drag source, dragged onto the web view with xdotool.
void scenarioDrop(HostControl& host, const std::string& file) {
  // The listener is registered for the capture phase, so it notes the files before handlers
  // further down the page see the event. Reading a file is asynchronous: an entry starts with text
  // null and is filled in afterwards, and the poll below waits for that.
  pollPage(host, STUDIO_READY, [&host, file](json) {
    host.evaluate(R"JS(
      globalThis.__hostDrops = [];
      addEventListener('drop', (e) => {
        for (const f of e.dataTransfer.files) {
          const entry = { name: f.name, text: null };
          __hostDrops.push(entry);
          f.text().then((t) => { entry.text = t; });
        }
      }, true);
      return true;
    )JS",
                  [&host, file](bool, const std::string&) {
                    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                    GtkWidget* button = gtk_button_new_with_label("drag me");
                    gtk_container_add(GTK_CONTAINER(source), button);
                    gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
                    // At 1500,100 with a size of 200 by 200 the window covers x 1500 to 1700 and y
                    // 100 to 300, so the button press at 1600,200 lands in its middle. Position,
                    // size and the xdotool coordinates must change together.
                    gtk_window_move(GTK_WINDOW(source), 1500, 100);
                    // text/uri-list is the type under which file managers offer dragged files, so
                    // the web view treats this drag like one from the desktop.
                    GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
                    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
                    auto* uri = new std::string(g_filename_to_uri(file.c_str(), nullptr, nullptr));
                    g_signal_connect(button, "drag-data-get", G_CALLBACK(offerUri), uri);
                    gtk_widget_show_all(source);
                    int vx = 0, vy = 0;
                    // The drop point is counted from the origin of the web view. With an origin of
                    // 0,0 the pointer goes to 600,400 and then 610,410 before the button is
                    // released; the second move gives the view another motion event to answer.
                    host.viewOrigin(vx, vy);
                    // A busy machine may miss a drag start; the drag is repeated until the
                    // page reports the drop, which ends this process.
                    const std::string command =
                        "exec >/dev/null 2>&1; for attempt in 1 2 3 4 5; do sleep 1; "
                        "kill -0 " +
                        std::to_string(getpid()) +
                        " || exit; "
                        "xdotool mousemove 1600 200 "
                        "mousedown 1 sleep 0.2 mousemove 1580 210 sleep 0.2 mousemove " +
                        std::to_string(vx + 600) + " " + std::to_string(vy + 400) +
                        " sleep 0.3 mousemove " + std::to_string(vx + 610) + " " +
                        std::to_string(vy + 410) + " sleep 0.5 mouseup 1; sleep 8; done";
                    // The shell outlives the host, so each attempt first checks with kill -0 that
                    // this process still runs. The move from 1600,200 to 1580,210 while the button
                    // is down is there because GTK starts a drag only after some distance. One
                    // attempt takes about 10 s, so five fit into the 90 s limit.
                    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
                    // The shell inherits this process's standard output, which is the pipe
                    // runChild reads to its end. Without the redirection at the start of the
                    // command, runChild would wait for the shell's last sleep as well.
                    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT,
                                  nullptr, nullptr, nullptr, nullptr);
                    // Both sides must be done before a result is given: the page has read the
                    // dropped bytes, and the studio lists a clip made from them.
                    pollPage(host, R"JS(
                      const seen = globalThis.__hostDrops.filter((d) => d.text !== null);
                      const clips = (globalThis.__studio.clips || []).map((c) => c.fileName);
                      return seen.length && clips.length ? { drops: seen, clips } : null;
                    )JS",
                             [&host](json result) { finish(host, result); });
                  });
  });
}

// The user's close: the window asked to close, as its close button does.
void closeMainWindow() {
  // The main window is found by its title, since the scenario has no handle on it. g_strcmp0 copes
  // with windows that have no title. The list belongs to the caller and is freed below, but the
  // windows in it do not.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), WINDOW_TITLE) == 0) {
      gtk_window_close(GTK_WINDOW(w->data));
    }
  }
  g_list_free(windows);
}

// Write: a take is loaded and saved, then starred and the window closed at once, well inside
// the page's save delay. Read: what the studio restores. Hung: the page never answers the
// host's request to store its work before the window closes.
void scenarioCloseSave(HostControl& host, const std::string& mode) {
  // The promise never settles, so whoever waits for the page's answer before closing waits for
  // nothing. The script itself returns true at once, and that is the value the test reads.
  if (mode == "hung") {
    pollPage(host, STUDIO_READY, [&host](json) {
      host.evaluate(
          "globalThis.__takeforgeBeforeClose = () => new Promise(() => {}); return true;",
          [](bool ok, const std::string& result) {
            // The text is printed as it comes, because it already is JSON. finish() is not used
            // here: it would quit the host directly, while this scenario must end through the
            // closing of the window.
            std::cout << "RESULT " << (ok ? result : json{{"error", result}}.dump()) << std::endl;
            closeMainWindow();
          });
    });
    return;
  }
  // An empty list counts as "not restored yet", so a session that comes back without clips ends at
  // the time limit rather than with an empty result.
  if (mode == "read") {
    pollPage(host, R"JS(
      const clips = globalThis.__studio?.clips ?? [];
      return clips.length ? clips.map((c) => ({ name: c.name, star: c.star })) : null;
    )JS",
             [&host](json result) { finish(host, result); });
    return;
  }
  // Waiting for "Session saved" first makes sure the clip itself is stored, so the star set by the
  // click is the only change still open. The chip's text is read right after the click and shows
  // whether a save was still pending.
  pollPage(host, STUDIO_READY, [&host](json) {
    host.evaluate(
        R"JS(
      await __studio.loadClipFile('walk.bvh', 'HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n' +
        '  CHANNELS 3 Xposition Yposition Zposition\n}\nMOTION\nFrames: 2\n' +
        'Frame Time: 0.0333333\n0 1 2\n3 4 5\n');
      const chip = document.getElementById('save-chip');
      while (chip.textContent !== 'Session saved') await new Promise((r) => setTimeout(r, 50));
      document.querySelector('#rail-list .take-star').click();
      return chip.textContent;
    )JS",
        [](bool ok, const std::string& result) {
          // The result is printed before the close request, so it reaches the parent even though
          // the process ends on its own afterwards.
          std::cout << "RESULT " << (ok ? result : json{{"error", result}}.dump()) << std::endl;
          closeMainWindow();
        });
  });
}

// The recipe worker started by the page as the studio starts it: its module and its own engine
// load from the private origin, and it answers a request.
void scenarioRecipeWorker(HostControl& host) {
  // The id 7 only has to come back unchanged, which ties the reply to the request. If the answer
  // holds no foot report, the whole answer is returned instead, so a failing test shows what the
  // worker said.
  pollPage(host, STUDIO_READY, [&host](json) {
    host.evaluate(R"JS(
      const worker = new Worker('./studio/clean/recipe-worker.mjs', { type: 'module' });
      const request = {
        fileName: 'tiny.bvh',
        text: 'HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n}\nMOTION\nFrames: 2\nFrame Time: 0.5\n1\n2\n',
        recipe: { fixFeet: true, smooth: false, smoothStrength: 30 },
        post: [],
        edits: { L: [], R: [] },
      };
      const reply = await new Promise((resolve, reject) => {
        worker.onmessage = ({ data }) => resolve(data);
        worker.onerror = (event) => reject(new Error(event.message || 'the worker failed'));
        worker.postMessage({ id: 7, request });
      });
      worker.terminate();
      return { id: reply.id, fixFeet: reply.answer.reports?.fixFeet ?? reply.answer };
    )JS",
                  [&host](bool ok, const std::string& result) {
                    finish(host, ok ? json::parse(result) : json{{"error", result}});
                  });
  });
}

// Runs in the child process. The page hook picks the scenario by name once the page has loaded. A
// name that matches none starts nothing, and the run then ends at the time limit. args.at() throws
// when an argument is missing instead of reading past the end.
int runScenario(const std::string& name, const std::vector<std::string>& args) {
  takeforge::host::HostHooks hooks;
  hooks.pageLoaded = [&](HostControl& host) {
    if (name == "load") scenarioLoad(host, args.at(0));
    if (name == "assets") scenarioAssets(host, args.at(0));
    if (name == "store") scenarioStore(host, args.at(0), args.at(1));
    if (name == "downloads") scenarioDownloads(host, args.at(0), args.at(1), args.at(2));
    if (name == "download-refused") scenarioDownloadRefused(host);
    if (name == "drop") scenarioDrop(host, args.at(0));
    if (name == "close-save") scenarioCloseSave(host, args.at(0));
    if (name == "recipe-worker") scenarioRecipeWorker(host);
  };
  // The watchdog is set before runHost, which returns only when the host has ended. It exits with
  // code 3 and prints no RESULT line, so a stuck scenario is told apart from one that closed
  // normally.
  g_timeout_add_seconds(
      90,
      [](gpointer) -> gboolean {
        std::cerr << "scenario timed out\n";
        std::exit(3);
      },
      nullptr);
  std::string error;
  int status = takeforge::host::runHost(takeforge::host::embeddedAssets(), hooks, error);
  if (status != 0) std::cerr << "host failed: " << error << "\n";
  return status;
}

// ---------------------------------------------------------------- parent side: tests

std::string selfPath;

// Inside single quotes a POSIX shell treats no character as special, so only the quote itself
// needs care: it closes the string, adds an escaped quote and opens it again. "it's" becomes
// 'it'\''s'. JSON with spaces and double quotes thus arrives as one argument.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A scratch home for one test: its data, cache, config, runtime and download folders live there.
struct ScratchHome {
  // The destructor removes this folder, so the struct is passed by reference: a copy would delete
  // the folder as soon as it went out of scope.
  fs::path root;
  // mkdtemp writes the chosen name over the X's, which is why the pattern is a local array and not
  // a string literal. It creates the folder for the owner only, as a runtime directory should be.
  ScratchHome() {
    char pattern[] = "/tmp/takeforge-host-XXXXXX";
    root = mkdtemp(pattern);
  }
  // The error_code form does not throw for files that cannot be removed, which matters in a
  // destructor.
  ~ScratchHome() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Two runs with the same home share their stored data, which the restart tests build on; two
  // homes share nothing. HOME also decides which "Downloads" folder the tests look into.
  std::string env() const {
    const std::string r = root.string();
    return "HOME=" + shellQuote(r) + " XDG_DATA_HOME=" + shellQuote(r + "/data") +
           " XDG_CACHE_HOME=" + shellQuote(r + "/cache") +
           " XDG_CONFIG_HOME=" + shellQuote(r + "/config") + " XDG_RUNTIME_DIR=" + shellQuote(r);
  }
};

// `exitStatus`, when given, receives the child's wait status.
json runChild(const ScratchHome& home, const std::string& scenario,
              const std::vector<std::string>& args, int* exitStatus = nullptr) {
  // -a: the first free display, so that tests running side by side each get their own.
  std::string command = "env " + home.env() + " xvfb-run -a -s '-screen 0 1920x1080x24' " +
                        shellQuote(selfPath) + " --scenario " + scenario;
  // Arguments are quoted because they carry paths and JSON. The scenario name goes in unquoted, so
  // it must stay a plain word.
  for (const std::string& a : args) command += " " + shellQuote(a);
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // pclose waits for the child and returns a wait status, not the bare exit code: 0 is a normal
  // end, while the watchdog's exit code 3 shows up as 768 (3 times 256).
  int status = pclose(pipe);
  if (exitStatus) *exitStatus = status;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The libraries may print lines of their own, so all others are skipped and the first match
    // wins. The 7 is the length of "RESULT " with its space.
    if (line.rfind("RESULT ", 0) == 0) return json::parse(line.substr(7));
  }
  ADD_FAILURE() << "scenario " << scenario << " gave no result (status " << status << "); output:\n"
                << output;
  // The failure is already recorded, but the test goes on with a null value. Looking up a key in
  // it gives null again, so the comparisons that follow fail without a crash.
  return json();
}

// Counterpart of the hash in scenarioAssets. The bytes must be read as unsigned, or those from
// 0x80 up would be sign-extended and change the upper bits. The product wraps at 32 bits, as
// Math.imul does.
std::uint32_t fnv1a(const std::string& bytes) {
  std::uint32_t h = 0x811c9dc5;
  for (unsigned char b : bytes) h = (h ^ b) * 0x01000193;
  return h;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

TEST(Host, PageLoadsAndEngineStartsOnThePrivateOrigin) {
  ScratchHome home;
  fs::create_directories(TAKEFORGE_ARTIFACTS);
  const std::string shot = std::string(TAKEFORGE_ARTIFACTS) + "/host-window.png";
  json r = runChild(home, "load", {shot});
  EXPECT_EQ(r["frames"], 2);
  // This text comes from the C++ exception, so it also shows that exceptions pass through the
  // WebAssembly build with their message.
  EXPECT_EQ(r["thrown"], "the last frame is before the first");
  EXPECT_EQ(r["href"], "takeforge://app/Takeforge.html");
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["snapshot"], true);
  EXPECT_GT(fs::file_size(shot), 10000u) << "the window screenshot looks empty";
}

TEST(Host, ServesEveryStudioFileWithItsTypeAndExactBytes) {
  const fs::path dist = TAKEFORGE_DIST;
  // The lookup below uses at(), which throws for an unlisted extension. A new kind of file in the
  // dist folder needs its type added here.
  std::map<std::string, std::string> expectedType = {{".html", "text/html"},
                                                     {".css", "text/css"},
                                                     {".mjs", "text/javascript"},
                                                     {".js", "text/javascript"},
                                                     {".txt", "text/plain"},
                                                     {".wasm", "application/wasm"},
                                                     {".glb", "application/octet-stream"}};
  json paths = json::array();
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    paths.push_back(path);
    files[path] = e.path();
  }
  // Neither path is in files, so both must answer 404. The first names no file; the second is the
  // folder from which the page imports engine.mjs, and a folder must not be served.
  paths.push_back("/no-such-file.mjs");
  paths.push_back("/takeforge");
  ScratchHome home;
  json r = runChild(home, "assets", {paths.dump()});
  // If any fetch threw, the child sends an object with "error" instead of an array, and the test
  // stops here.
  ASSERT_TRUE(r.is_array());
  for (const json& served : r) {
    const std::string path = served["path"];
    if (!files.count(path)) {
      EXPECT_EQ(served["status"], 404) << path;
      continue;
    }
    const std::string bytes = readFile(files[path]);
    EXPECT_EQ(served["status"], 200) << path;
    EXPECT_EQ(served["type"], expectedType.at(files[path].extension().string())) << path;
    EXPECT_EQ(served["size"], bytes.size()) << path;
    EXPECT_EQ(served["fnv"], fnv1a(bytes)) << path;
  }
}

TEST(Host, TheRecipeWorkerRunsItsOwnEngine) {
  ScratchHome home;
  json r = runChild(home, "recipe-worker", {});
  // An error report is the right answer here: the clip has a single joint, so there are no feet to
  // find. That the worker sends this text shows that its engine loaded and read the clip.
  EXPECT_EQ(r, json::parse(R"({"id": 7, "fixFeet": {"kind": "error",
      "text": "No feet found or invalid clip timing", "failed": true}})"));
}

TEST(Host, StoresSurviveARestart) {
  ScratchHome home;
  const std::string token = "token-" + std::to_string(std::rand());
  json w = runChild(home, "store", {"write", token});
  // The home is new for this test, so a token found by the second process can only have been
  // stored by the first.
  EXPECT_EQ(w["written"], true);
  json r = runChild(home, "store", {"read", token});
  EXPECT_EQ(r["local"], token);
  EXPECT_EQ(r["indexed"], token);
}

json offer(const std::string& name, const std::string& text, bool studio = false) {
  // nlohmann::json turns a list made only of pairs that start with a string into an object. The
  // lists of offers below stay arrays, because their elements are objects and not such pairs.
  return {{"name", name}, {"text", text}, {"studio", studio}};
}

TEST(Host, DownloadsLandUnderUniqueSafeNames) {
  ScratchHome home;
  const fs::path folder = home.root / "Downloads";
  const json offers = {offer("take.bvh", "first take"), offer("take.bvh", "second take, longer"),
                       offer("../../outside/escape.bvh", "kept inside")};
  json files = runChild(home, "downloads", {folder.string(), offers.dump(), "3"});
  ASSERT_TRUE(files.is_object());
  EXPECT_EQ(files.size(), 3u) << files.dump();
  // The test leaves open which of the two texts gets the plain name. With the checks that follow,
  // it asks that both exist, under different names and whole.
  EXPECT_TRUE(files["take.bvh"] == "first take" || files["take.bvh"] == "second take, longer");
  EXPECT_NE(files["take.bvh"], files["take (1).bvh"]);
  EXPECT_TRUE(files["take (1).bvh"] == "first take" ||
              files["take (1).bvh"] == "second take, longer");
  EXPECT_EQ(files["escape.bvh"], "kept inside");
  EXPECT_FALSE(fs::exists(home.root / "outside"));
}

TEST(Host, DownloadsNeverWriteThroughALink) {
  ScratchHome home;
  const fs::path folder = home.root / "Downloads";
  fs::create_directories(folder);
  fs::create_directories(home.root / "elsewhere");
  std::ofstream(home.root / "kept.txt") << "kept";
  // The two links cover two dangers: writing through the dangling one would create elsewhere/x,
  // and writing through the live one would overwrite kept.txt. Both names must count as taken.
  fs::create_symlink(home.root / "elsewhere" / "x", folder / "take.bvh");  // dangling
  fs::create_symlink(home.root / "kept.txt", folder / "walk.bvh");         // live
  const json offers = {offer("take.bvh", "the take"), offer("walk.bvh", "the walk")};
  json files = runChild(home, "downloads", {folder.string(), offers.dump(), "2"});
  // The scan leaves links out, so the whole result must be the two new files. The links themselves
  // are checked on disk below.
  EXPECT_EQ(files, json({{"take (1).bvh", "the take"}, {"walk (1).bvh", "the walk"}}));
  EXPECT_FALSE(fs::exists(home.root / "elsewhere" / "x"));
  EXPECT_EQ(readFile(home.root / "kept.txt"), "kept");
  EXPECT_TRUE(fs::is_symlink(folder / "take.bvh"));
  EXPECT_TRUE(fs::is_symlink(folder / "walk.bvh"));
}

TEST(Host, StudioDownloadsWithLineBreaksAndLongNamesLand) {
  ScratchHome home;
  const fs::path folder = home.root / "Downloads";
  std::string umlauts;
  // "ü" takes two bytes in UTF-8, so the name has 400 bytes before its ending, well over the limit
  // of 255 that Linux file systems commonly set.
  for (int i = 0; i < 200; ++i) umlauts += "ü";
  const std::string longName = umlauts + "_trim_0-47.bvh";
  const json offers = {offer("walk\nleft\r.bvh", "line break", true),
                       offer(longName, "long one", true), offer(longName, "long two", true),
                       offer("after.bvh", "after", true)};
  json files = runChild(home, "downloads", {folder.string(), offers.dump(), "4"});
  ASSERT_TRUE(files.is_object());
  // Through the studio's own download function each line break character becomes one underscore:
  // "walk", "_" for the line feed, "left", "_" for the carriage return.
  EXPECT_EQ(files["walk_left_.bvh"], "line break") << files.dump();
  EXPECT_EQ(files["after.bvh"], "after") << "the page went on after the line break";
  // 255 bytes at most: the stem is cut where no "ü" is split, the extension and " (1)" kept.
  EXPECT_EQ(files[umlauts.substr(0, 250) + ".bvh"], "long one") << files.dump();
  // The number and the extension take four bytes each, which leaves 247 for the stem. The last
  // whole "ü" before that ends at byte 246.
  EXPECT_EQ(files[umlauts.substr(0, 246) + " (1).bvh"], "long two") << files.dump();
}

TEST(Host, ADownloadThatCannotBeSavedIsReportedOnThePage) {
  ScratchHome home;
  // With a plain file at this path no folder can be opened there, so saving fails with the system
  // error whose text ends the expected notice.
  std::ofstream(home.root / "Downloads") << "a file where the download folder should be";
  EXPECT_EQ(runChild(home, "download-refused", {}), "Could not save take.bvh: Not a directory");
}

TEST(Host, DesktopDropReachesTheStudioWithNameAndBytes) {
  ScratchHome home;
  const fs::path file = home.root / "dropped_walk.bvh";
  const std::string text =
      "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xposition Yposition Zposition\n}\n"
      "MOTION\nFrames: 2\nFrame Time: 0.0333333\n0 1 2\n3 4 5\n";
  std::ofstream(file, std::ios::binary) << text;
  json r = runChild(home, "drop", {file.string()});
  ASSERT_TRUE(r.is_object());
  // The drag may be repeated by the script, but exactly one drop may have been seen by the time
  // the result is sent.
  ASSERT_EQ(r["drops"].size(), 1u);
  EXPECT_EQ(r["drops"][0]["name"], "dropped_walk.bvh");
  EXPECT_EQ(r["drops"][0]["text"], text);
  EXPECT_EQ(r["clips"], json::array({"dropped_walk.bvh"}));
}

TEST(Host, AChangeMadeJustBeforeTheWindowClosesIsThereAfterTheNextStart) {
  ScratchHome home;
  int status = -1;
  json w = runChild(home, "close-save", {"write"}, &status);
  EXPECT_EQ(w, "Saving…") << "the change was still waiting for its save when the window closed";
  EXPECT_EQ(status, 0) << "closing the window ends the host";
  // A new process on the same home. The star can be there only if closing the window stored it, as
  // the first run did not wait for the normal save.
  json r = runChild(home, "close-save", {"read"});
  EXPECT_EQ(r, json::parse(R"([{"name": "walk", "star": true}])"));
}

TEST(Host, APageThatNeverAnswersDoesNotKeepTheWindowOpen) {
  ScratchHome home;
  int status = -1;
  // The true is the return value of the scenario's script and says only that the page was
  // prepared. The real check is the status below, which would be 768 had the watchdog ended the
  // run.
  EXPECT_EQ(runChild(home, "close-save", {"hung"}, &status), true);
  EXPECT_EQ(status, 0) << "the host ended by itself, not by the scenario's time limit";
}

TEST(HostDownloadNames, KeepOnlyASafeLastPathPart) {
  using takeforge::host::safeDownloadName;
  // Both kinds of slash separate parts, so a Windows path is cut as well. "a/b/" has an empty last
  // part and ".." names a folder, so both fall back to "download". The tab is dropped and not
  // replaced, and spaces go only at the ends.
  const std::pair<const char*, const char*> cases[] = {
      {"walk.bvh", "walk.bvh"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\take.glb", "take.glb"},
      {"a/b/", "download"},
      {"..", "download"},
      {"", "download"},
      {"tab\tname.bvh", "tabname.bvh"},
      {"  spaced.bvh  ", "spaced.bvh"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safeDownloadName(in), out) << in;
}

TEST(HostDownloadNames, NumberBeforeTheExtension) {
  using takeforge::host::uniqueDownloadPath;
  // The check for taken names is passed in as a function, so this runs without touching the disk.
  // For x.bvh the plain name and number 1 are taken, which leaves 2. In ".hidden" the leading dot
  // starts no extension, so the number goes to the end.
  std::set<std::string> taken = {"/d/x.bvh", "/d/x (1).bvh", "/d/.hidden", "/d/plain"};
  auto isTaken = [&](const fs::path& p) { return taken.count(p.string()) > 0; };
  EXPECT_EQ(uniqueDownloadPath("/d", "x.bvh", isTaken), "/d/x (2).bvh");
  EXPECT_EQ(uniqueDownloadPath("/d", "y.bvh", isTaken), "/d/y.bvh");
  EXPECT_EQ(uniqueDownloadPath("/d", ".hidden", isTaken), "/d/.hidden (1)");
  EXPECT_EQ(uniqueDownloadPath("/d", "plain", isTaken), "/d/plain (1)");
}

TEST(HostDownloadNames, LongNamesKeepTheirExtensionAndNumber) {
  using takeforge::host::uniqueDownloadPath;
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ü";
  const std::string a301(301, 'a');
  struct Case {
    std::string name;
    bool firstTaken;
    std::string want;
  };
  // The limit is 255 bytes for the whole name. ".bvh" leaves 251 for the stem, and " (1)" brings
  // that down to 247. The name of 300 e's after "x." is cut to 2 + 253 bytes, and a name of
  // exactly 255 stays as it is.
  const Case cases[] = {
      {a301 + ".bvh", false, std::string(251, 'a') + ".bvh"},
      {a301 + ".bvh", true, std::string(247, 'a') + " (1).bvh"},
      // 251 bytes would split a two-byte "ü".
      {umlauts + ".bvh", false, umlauts.substr(0, 250) + ".bvh"},
      {umlauts + ".bvh", true, umlauts.substr(0, 246) + " (1).bvh"},
      // An extension too long to be one is cut like the rest of the name.
      {"x." + std::string(300, 'e'), false, "x." + std::string(253, 'e')},
      {std::string(255, 'b'), false, std::string(255, 'b')},
  };
  const auto never = [](const fs::path&) { return false; };
  for (const Case& c : cases) {
    // The first call finds the shortened name with nothing taken. Marking just that path as taken
    // makes the second call number it, so the cut is seen to happen again with room for " (1)".
    const fs::path first = uniqueDownloadPath("/d", c.name, never);
    auto taken = [&](const fs::path& p) { return c.firstTaken && p == first; };
    EXPECT_EQ(uniqueDownloadPath("/d", c.name, taken).filename().string(), c.want) << c.name;
  }
}

TEST(HostDownloadNames, EveryExistingEntryIsTakenAndNoLinkIsFollowed) {
  using takeforge::host::createDownloadFile;
  ScratchHome home;
  const fs::path folder = home.root / "Downloads";
  // This makes a folder named run.bvh. Together with the file and the two links below it covers
  // four kinds of entry that can occupy a name.
  fs::create_directories(folder / "run.bvh");
  std::ofstream(home.root / "kept.txt") << "kept";
  std::ofstream(folder / "jog.bvh") << "jog";
  fs::create_symlink(home.root / "elsewhere.bvh", folder / "take.bvh");  // dangling
  fs::create_symlink(home.root / "kept.txt", folder / "walk.bvh");       // live
  std::string error;
  for (const char* name : {"take.bvh", "walk.bvh", "run.bvh", "jog.bvh"}) {
    const fs::path made = createDownloadFile(folder, name, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(made, folder / (fs::path(name).stem().string() + " (1).bvh"));
    // symlink_status looks at the entry itself, so a link to a regular file would not pass here.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
    EXPECT_EQ(fs::file_size(made), 0u);
  }
  // A name whose file was just made is taken by it, before anything is written there.
  EXPECT_EQ(createDownloadFile(folder, "take.bvh", error), folder / "take (2).bvh");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.root / "elsewhere.bvh")));
  EXPECT_EQ(readFile(home.root / "kept.txt"), "kept");
  EXPECT_EQ(readFile(folder / "jog.bvh"), "jog");

  // A missing folder is not created: the call gives back an empty path and puts the system's
  // message into error.
  EXPECT_EQ(createDownloadFile(home.root / "no-such-folder", "take.bvh", error), fs::path());
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace

int main(int argc, char** argv) {
  // The same executable plays both parts. This check comes before GoogleTest reads the arguments,
  // so a child runs its one scenario and no tests. What follows the scenario name is handed over
  // as its arguments.
  if (argc >= 3 && std::string(argv[1]) == "--scenario") {
    return runScenario(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  // The link in /proc gives the absolute path of the running program, whatever argv[0] or the
  // working directory is. It must be set before the tests run, as runChild starts its children
  // from it.
  selfPath = fs::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
