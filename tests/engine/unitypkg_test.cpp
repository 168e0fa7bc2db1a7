// The Unity importer package as a tar archive: its entries, headers, checksums and contents.
#include "unitypkg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace takeforge {
namespace {

// Tar works in blocks of 512 bytes: a header fills one, and data is padded to a whole number of
// them.
constexpr std::size_t BLOCK = 512;

struct TarEntry {
  std::string name;
  char type = 0;
  std::string data;
  // The header's offset in the archive lets tests go back to raw fields that are not copied here,
  // such as the mode and the time.
  std::size_t headerAt = 0;
};

// Reads a fixed-width header field up to its first NUL. A field filled to its full width has none;
// find then returns npos and the whole width is kept.
std::string field(const std::vector<std::uint8_t>& tar, std::size_t at, std::size_t size) {
  std::string s(reinterpret_cast<const char*>(&tar[at]), size);
  return s.substr(0, s.find('\0'));
}

// Reads the archive as a tar reader does, checking every header's checksum on the way.
std::vector<TarEntry> readTar(const std::vector<std::uint8_t>& tar) {
  std::vector<TarEntry> out;
  std::size_t at = 0;
  while (at + BLOCK <= tar.size()) {
    if (std::all_of(tar.begin() + static_cast<long>(at),
                    tar.begin() + static_cast<long>(at + BLOCK),
                    [](std::uint8_t b) { return b == 0; })) {
      break;
    }
    unsigned sum = 0;
    // The checksum is the sum of all header bytes, with its own eight bytes, 148 to 155, counted
    // as spaces because the sum cannot include itself.
    for (std::size_t i = 0; i < BLOCK; ++i) sum += (i >= 148 && i < 156) ? ' ' : tar[at + i];
    // The field holds octal digits, a NUL and then a space. Seven bytes are read here, cut at the
    // NUL, and the space is checked on its own.
    EXPECT_EQ(std::stoul(field(tar, at + 148, 7), nullptr, 8), sum) << field(tar, at, 100);
    EXPECT_EQ(tar[at + 155], ' ');
    EXPECT_EQ(field(tar, at + 257, 6), "ustar");
    EXPECT_EQ(field(tar, at + 263, 2), "00");
    TarEntry e;
    e.name = field(tar, at, 100);
    e.type = static_cast<char>(tar[at + 156]);
    e.headerAt = at;
    const std::size_t size = std::stoul(field(tar, at + 124, 12), nullptr, 8);
    e.data.assign(reinterpret_cast<const char*>(&tar[at + BLOCK]), size);
    out.push_back(e);
    // Steps over the header and the padded data. For 700 bytes, (700 + 511) / 512 = 2 blocks, so
    // the step is 512 + 1024 = 1536; an entry without data moves on by its header alone.
    at += BLOCK + (size + BLOCK - 1) / BLOCK * BLOCK;
  }
  // Two zero blocks end the archive.
  EXPECT_EQ(at + 2 * BLOCK, tar.size());
  return out;
}

TEST(UnityPackage, EveryEntryIsAGuidFolderWithItsAssetMetaAndPathname) {
  // The time is given in milliseconds, but a header stores whole seconds, so the trailing 123 must
  // vanish from the field checked at the end.
  const std::vector<std::uint8_t> tar = buildUnityPackageTar(1'700'000'000'123);
  const std::vector<TarEntry> entries = readTar(tar);
  // This has to be an ASSERT: the loop below indexes the entries with a running counter and would
  // read past a shorter list.
  ASSERT_EQ(entries.size(), 33u);
  // The counter moves three entries for a folder and four for a file, since a folder has no asset
  // entry.
  std::size_t i = 0;
  for (const UnityPackageEntry& file : unityPackageFiles()) {
    ASSERT_EQ(file.guid.size(), 32u);
    EXPECT_EQ(entries[i].name, file.guid + "/");
    EXPECT_EQ(entries[i].type, '5');
    EXPECT_EQ(field(tar, entries[i].headerAt + 100, 8), "0000755");
    ++i;
    if (!file.folder) {
      EXPECT_EQ(entries[i].name, file.guid + "/asset");
      EXPECT_EQ(entries[i].data, file.text);
      EXPECT_EQ(field(tar, entries[i].headerAt + 100, 8), "0000644");
      ++i;
    }
    EXPECT_EQ(entries[i].name, file.guid + "/asset.meta");
    EXPECT_EQ(entries[i].data, file.meta);
    ++i;
    EXPECT_EQ(entries[i].name, file.guid + "/pathname");
    EXPECT_EQ(entries[i].data, file.path);
    EXPECT_EQ(entries[i].type, '0');
    ++i;
  }
  for (const TarEntry& e : entries) {
    // Tar numbers are octal text: 14524770400 in base 8 is 1700000000.
    EXPECT_EQ(field(tar, e.headerAt + 136, 12), "14524770400") << e.name;  // 1700000000 s
  }
}

TEST(UnityPackage, MetaTextsByKind) {
  const auto& files = unityPackageFiles();
  const std::string tail = "  userData: \n  assetBundleName: \n  assetBundleVariant: \n";
  // The entries are picked by position, so adding or reordering package files shifts these
  // indexes. The GUIDs are spelled out because Unity refers to assets by them, and a changed one
  // would break references in existing projects.
  EXPECT_EQ(files[0].path, "Assets/Takeforge");
  EXPECT_EQ(files[0].meta,
            "fileFormatVersion: 2\nguid: 5d3cc6a3cfc3ef837697740f86e871ba\nfolderAsset: yes\n"
            "DefaultImporter:\n  externalObjects: {}\n" +
                tail);
  EXPECT_EQ(files[1].meta,
            "fileFormatVersion: 2\nguid: 10a29c48633578b80255898cd8cb6acb\nTextScriptImporter:\n"
            "  externalObjects: {}\n" +
                tail);
  EXPECT_EQ(files[3].meta,
            "fileFormatVersion: 2\nguid: 67acf12e52a6d2c90ae15d1198833560\n"
            "AssemblyDefinitionImporter:\n  externalObjects: {}\n" +
                tail);
  EXPECT_EQ(files[4].meta,
            "fileFormatVersion: 2\nguid: d4ea9e6b78181a14ead44e5ceadf9c50\nMonoImporter:\n"
            "  externalObjects: {}\n  serializedVersion: 2\n  defaultReferences: []\n"
            "  executionOrder: 0\n  icon: {instanceID: 0}\n" +
                tail);
  EXPECT_EQ(files[8].path, "Assets/Takeforge/Editor/TakeforgeBindInspector.cs");
}

// The package carries the project's own files, byte for byte.
TEST(UnityPackage, CarriesTheProjectsFiles) {
  // Two steps up from the test data folder lead to the project folder, where the Unity files lie
  // under the same relative paths as in the package.
  const std::filesystem::path unity =
      std::filesystem::path(TAKEFORGE_TEST_DATA).parent_path().parent_path() / "unity";
  for (const UnityPackageEntry& file : unityPackageFiles()) {
    if (file.folder) continue;
    // The file is read in binary, so a difference in line endings counts too. One that cannot be
    // opened reads as empty text and shows up as a mismatch.
    EXPECT_EQ(file.text, testfiles::readFile(unity / file.path)) << file.path;
  }
}

// Two builds differ only in the time of each header and the checksum over it; the same time gives
// the same bytes.
TEST(UnityPackage, BuildsDifferOnlyInTheirTime) {
  const std::vector<std::uint8_t> a = buildUnityPackageTar();
  EXPECT_EQ(a, buildUnityPackageTar());
  // 86,400,000 ms is one day, enough to change the seconds stored in the headers.
  const std::vector<std::uint8_t> b = buildUnityPackageTar(UNITY_PACKAGE_TIME_MS + 86'400'000);
  // Equal sizes are asserted first, because offsets found in one archive are used to index the
  // other.
  ASSERT_EQ(a.size(), b.size());
  for (const TarEntry& e : readTar(a)) {
    for (std::size_t i = e.headerAt; i < e.headerAt + BLOCK; ++i) {
      const std::size_t offset = i - e.headerAt;
      // Bytes 136 to 147 are the time and 148 to 155 the checksum, which changes with it because
      // it sums the time's digits.
      const bool timeOrSum = (offset >= 136 && offset < 148) || (offset >= 148 && offset < 156);
      if (!timeOrSum) {
        EXPECT_EQ(a[i], b[i]) << e.name << " byte " << offset;
      }
    }
  }
}

}  // namespace
}  // namespace takeforge
