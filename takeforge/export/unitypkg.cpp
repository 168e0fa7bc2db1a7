/*
 * Builds a Unity package's tar archive in memory from a fixed table of folders and text files. The
 * table is made on first use, pairing each project path with its GUID, its meta text and, for a
 * file, the text the build carries. The tar builder walks that table in order and writes each
 * entry as a directory named by GUID, with the project path stored as data inside it. Compression
 * is left to the caller.
 */
#include "unitypkg.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace takeforge {

namespace {

constexpr std::size_t BLOCK = 512;

enum class Kind { Folder, Text, AssemblyDefinition, Script };

std::string metaText(Kind kind, const std::string& guid) {
  std::string meta = "fileFormatVersion: 2\nguid: " + guid + "\n";
  // Indented by two spaces, so it has to follow an importer key to nest under it in the YAML.
  const std::string tail = "  userData: \n  assetBundleName: \n  assetBundleVariant: \n";
  switch (kind) {
    case Kind::Folder:
      return meta + "folderAsset: yes\nDefaultImporter:\n  externalObjects: {}\n" + tail;
    case Kind::Text:
      return meta + "TextScriptImporter:\n  externalObjects: {}\n" + tail;
    case Kind::AssemblyDefinition:
      return meta + "AssemblyDefinitionImporter:\n  externalObjects: {}\n" + tail;
    case Kind::Script:
      return meta +
             "MonoImporter:\n  externalObjects: {}\n  serializedVersion: 2\n  defaultReferences: "
             "[]\n  executionOrder: 0\n  icon: {instanceID: 0}\n" +
             tail;
  }
  return meta;
}

UnityPackageEntry entry(const std::string& path, const std::string& guid, Kind kind) {
  UnityPackageEntry e;
  e.path = path;
  e.guid = guid;
  e.meta = metaText(kind, guid);
  e.folder = kind == Kind::Folder;
  if (!e.folder) {
    e.text = unityCarriedText(path);
    // Thrown while the static table is being built, so the table stays uninitialised and the next
    // call tries again.
    if (e.text.empty()) throw std::logic_error("the build carries no text for " + path);
  }
  return e;
}

// Zero-padded octal: 1000 in 11 digits gives "00000001750". The value must fit, since only the
// first `digits` characters are copied.
void octal(std::uint8_t* field, std::size_t digits, unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(digits), value);
  std::memcpy(field, text, digits);  // the NUL after the digits is already there
}

// Copies no terminator and checks no width; the caller keeps the value within its field.
void text(std::uint8_t* field, const std::string& value) {
  std::memcpy(field, value.data(), value.size());
}

void append(std::vector<std::uint8_t>& tar, const std::string& name, std::string_view data,
            bool directory, unsigned long long mtime) {
  // The name field is 100 bytes; anything longer would run into the mode at offset 100.
  if (name.size() > 100) throw std::logic_error("tar entry name too long: " + name);
  std::array<std::uint8_t, BLOCK> header{};
  text(&header[0], name);
  text(&header[100], directory ? "0000755" : "0000644");
  text(&header[108], "0000000");
  text(&header[116], "0000000");
  octal(&header[124], 11, directory ? 0 : data.size());
  octal(&header[136], 11, mtime);
  header[156] = directory ? '5' : '0';
  text(&header[257], std::string("ustar", 6));
  text(&header[263], "00");
  // The checksum is summed while its own field holds spaces.
  std::memset(&header[148], ' ', 8);
  unsigned sum = 0;
  for (std::uint8_t b : header) sum += b;
  // The sum is at most 512 × 255 = 130560, which fits six octal digits.
  octal(&header[148], 6, sum);
  header[154] = 0;
  header[155] = ' ';
  tar.insert(tar.end(), header.begin(), header.end());
  if (directory) return;
  tar.insert(tar.end(), data.begin(), data.end());
  // Pads to a whole block: 700 bytes get 324 zeros, while the outer modulo makes it 0 for exactly
  // 1024.
  tar.resize(tar.size() + (BLOCK - data.size() % BLOCK) % BLOCK, 0);
}

}  // namespace

const std::vector<UnityPackageEntry>& unityPackageFiles() {
  // Unity refers to assets by GUID, so changing one breaks references in projects that already
  // imported the package.
  static const std::vector<UnityPackageEntry> FILES = {
      entry("Assets/Takeforge", "5d3cc6a3cfc3ef837697740f86e871ba", Kind::Folder),
      entry("Assets/Takeforge/README.txt", "10a29c48633578b80255898cd8cb6acb", Kind::Text),
      entry("Assets/Takeforge/Editor", "29b388b36fb2f1c7ae092d923a1dc315", Kind::Folder),
      entry("Assets/Takeforge/Editor/Takeforge.Editor.asmdef", "67acf12e52a6d2c90ae15d1198833560",
            Kind::AssemblyDefinition),
      entry("Assets/Takeforge/Editor/TakeforgeAnimImporter.cs", "d4ea9e6b78181a14ead44e5ceadf9c50",
            Kind::Script),
      entry("Assets/Takeforge/Runtime", "a6b6e896e4b69fff540f37cc46682b6b", Kind::Folder),
      entry("Assets/Takeforge/Runtime/Takeforge.Runtime.asmdef", "5bf66213856e57d98d91d62648ad3d91",
            Kind::AssemblyDefinition),
      entry("Assets/Takeforge/Runtime/TakeforgeLabels.cs", "5f1d1f39dd87aca4b8f92a2fd7f43edb",
            Kind::Script),
      entry("Assets/Takeforge/Editor/TakeforgeBindInspector.cs", "62e63e97e06a49ae91bfe2f5a4fc5f8d",
            Kind::Script),
  };
  return FILES;
}

std::vector<std::uint8_t> buildUnityPackageTar(long long buildTimeMs) {
  // Tar times are whole seconds; times before 1970 become 0.
  const auto mtime = static_cast<unsigned long long>(buildTimeMs < 0 ? 0 : buildTimeMs / 1000);
  std::vector<std::uint8_t> tar;
  for (const UnityPackageEntry& e : unityPackageFiles()) {
    append(tar, e.guid + "/", {}, true, mtime);
    if (!e.folder) append(tar, e.guid + "/asset", e.text, false, mtime);
    append(tar, e.guid + "/asset.meta", e.meta, false, mtime);
    append(tar, e.guid + "/pathname", e.path, false, mtime);
  }
  // Two zero blocks mark the end of a tar archive.
  tar.resize(tar.size() + 2 * BLOCK, 0);
  return tar;
}

}  // namespace takeforge
