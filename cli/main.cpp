// takeforge-cli: the engine from the command line. This file only finds the command; the
// commands live in their groups' files.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "clean_commands.h"
#include "export_commands.h"
#include "inputs.h"
#include "retarget_command.h"
#include "take_commands.h"

namespace {

// Goes to stderr when no command matches. The options named here are parsed in the command files,
// so a changed option needs its text changed here as well.
constexpr const char* kUsage =
    "usage: takeforge-cli [--rules-only] inspect FILE...\n"
    "       takeforge-cli mirror IN.bvh OUT.bvh\n"
    "       takeforge-cli loop IN.bvh OUT.bvh [BLEND]\n"
    "         BLEND: seconds blended into the start (default 0.35)\n"
    "       takeforge-cli slice IN.bvh OUT.bvh FIRST LAST\n"
    "         FIRST, LAST: 0-based frame numbers, both kept\n"
    "       takeforge-cli retarget TAKE.bvh CHARACTER [--frames a:b:step] [--ground [--floor "
    "guard|off]\n"
    "                     [--air CM]] [--map SLOT=BONE,...]\n"
    "         CHARACTER: a .glb or .vrm file, or standard, mannequin, vire\n"
    "         --map: slots given the character's bones by hand (SLOT= for none), as the\n"
    "         studio's Bone mapping rows do\n"
    "       takeforge-cli clean IN.bvh OUT.bvh [--no-fix-feet] [--smooth PCT] [--edits "
    "EDITS.json]\n"
    "       takeforge-cli contacts IN.bvh [--edits EDITS.json] [--weights]\n"
    "         EDITS.json: plant edits, {\"L\": [{\"a\": 10, \"b\": 40, \"on\": false}], \"R\": "
    "[]}\n"
    "       takeforge-cli export-bvh TAKE.bvh OUT.bvh [--range a:b]\n"
    "       takeforge-cli export-blender TAKE.bvh OUT.py [--range a:b]\n"
    "       takeforge-cli export-glb TAKE.bvh CHARACTER OUT.glb [--range a:b] [--skeleton-only]\n"
    "                     [--floor guard|off]\n"
    "       takeforge-cli export-unity TAKE.bvh CHARACTER OUT.tfanim [--range a:b] [--floor "
    "guard|off]\n"
    "       takeforge-cli unity-package OUT.unitypackage\n"
    "         exports write the take as the studio holds it once loaded (its default recipe run);\n"
    "         --range a:b: first and last frame, both kept (default: the whole take)\n"
    "       --rules-only (anywhere): slots from the naming rules alone, without the recognition\n"
    "         of known skeleton conventions and shapes, for takes and characters\n";

// A limit that no argument count can exceed, used where a command takes a list of files or reads
// options of its own.
constexpr std::size_t ANY = std::numeric_limits<std::size_t>::max();

// A command, and how many arguments may follow its name: fewer or more print the usage.
struct Command {
  std::string_view name;
  // Both limits leave out the command's name and --rules-only, which main removes before counting.
  std::size_t fewest;
  std::size_t most;
  int (*run)(const cli::Args&);
};

// For a command with options, fewest is the number of its positional arguments, which lets it
// index them without a check: export-glb needs 3, for TAKE, CHARACTER and OUT. Raise fewest along
// with any new required argument.
constexpr Command COMMANDS[] = {
    {"inspect", 1, ANY, cli::inspect},
    {"mirror", 2, 2, cli::mirror},
    {"loop", 2, 3, cli::loop},
    {"slice", 4, 4, cli::slice},
    {"retarget", 2, ANY, cli::retarget},
    {"clean", 2, ANY, cli::clean},
    {"contacts", 1, ANY, cli::contacts},
    {"export-bvh", 2, ANY, cli::exportBvh},
    {"export-blender", 2, ANY, cli::exportBlender},
    {"export-glb", 3, ANY, cli::exportGlb},
    {"export-unity", 3, ANY, cli::exportUnity},
    {"unity-package", 1, 1, cli::unityPackage},
};

// The command args name, when it is one and has as many arguments as it takes.
const Command* commandOf(const std::vector<std::string>& args) {
  // Keeps args.size() - 1 from wrapping round to a huge count, and args[0] from reading past the
  // end.
  if (args.empty()) return nullptr;
  const std::size_t given = args.size() - 1;
  for (const Command& c : COMMANDS) {
    // "loop a.bvh b.bvh 0.5" gives 3 arguments, within 2 to 3; one more would fall through to the
    // usage text, as an unknown name does.
    if (c.name == args[0] && given >= c.fewest && given <= c.most) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // std::remove moves the kept arguments forward in order and returns their new end, so a result
  // other than end() means the flag was present. That comparison has to come before the erase,
  // which invalidates the iterator.
  const auto rulesFlag = std::remove(args.begin(), args.end(), std::string("--rules-only"));
  cli::rulesOnly = rulesFlag != args.end();
  args.erase(rulesFlag, args.end());
  const Command* command = commandOf(args);
  if (!command) {
    std::cerr << kUsage;
    // Status 2 marks wrong usage, while 1 marks a command that failed.
    return 2;
  }
  try {
    // A command was found, so args holds at least its name and begin() + 1 is valid.
    return command->run(cli::Args(args.begin() + 1, args.end()));
  } catch (const std::exception& e) {
    // Catching std::exception also covers errors from the engine and the standard library, not
    // just CliError.
    std::cerr << "takeforge-cli: " << e.what() << "\n";
    return 1;
  }
}
