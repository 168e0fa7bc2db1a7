/*
 * Turns GLB bytes into a Scene, and packs JSON plus binary data into GLB bytes. Loading splits the
 * input into chunks, builds and checks the node tree, computes world matrices, then has Loader
 * append meshes, materials and textures, with numbers supplied by AccessorReader. The order
 * matters, because later steps use the nodes, parents and matrices that earlier ones filled in.
 * One budget, valuesLeft, is drawn down along the way, so a small file cannot demand huge
 * allocations. Malformed structure ends in a GlbError from fail, while broken texture links just
 * leave a material without its texture.
 */
#include "glb.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>
#include <set>
#include <utility>

namespace takeforge {

// Accessor values are copied straight from the file's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the GLB reader assumes little-endian");

namespace {

using ojson = nlohmann::ordered_json;
using std::uint64_t;

// Being noreturn lets callers dereference an optional or a pointer straight after the check that
// calls this.
[[noreturn]] void fail(const std::string& message) { throw GlbError(message); }

std::string num(uint64_t v) { return std::to_string(v); }

// Fixed costs against the load budget (MAX_LOAD_VALUES), for the work and memory that do not
// grow with accessor sizes.
constexpr uint64_t READ_COST = 64;
// Charged for each entry of the nodes list before any node is allocated: 1000 nodes cost 64000
// values.
constexpr uint64_t NODE_COST = 64;
// Charged for each primitive that becomes a mesh, on top of its accessors, so repeating a tiny
// mesh across many nodes still uses up budget.
constexpr uint64_t MESH_COST = 256;

// The balance is compared first, so the unsigned subtraction cannot wrap. Spending exactly what is
// left is allowed and leaves 0.
void spend(std::size_t& left, uint64_t values) {
  if (values > left) {
    fail("GLB file is too large to load (more than " + num(MAX_LOAD_VALUES) + " values)");
  }
  left -= static_cast<std::size_t>(values);
}

// A number as a message shows it: integers plainly, anything else with %g.
std::string numText(double v) {
  // The 1e15 bound keeps the cast within long long. 3.0 prints as 3 and 2.5 goes to %g; NaN fails
  // the equality and infinity fails the bound, so they go to %g too.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Needs four readable bytes at p, which callers check first. Building the value byte by byte
// allows any alignment: 02 01 00 00 gives 258.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The inverse of readU32, lowest byte first: 258 is appended as 02 01 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// offset + length <= limit, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t limit) {
  // Testing offset first keeps limit - offset from wrapping. With limit 12, offset 10 and length
  // 5, the second test is 5 <= 2 and the range is refused.
  return offset <= limit && length <= limit - offset;
}

// ---------------------------------------------------------------------------------------------
// Reading JSON values that may be of any type

// The member, or null when obj is no object or the member is absent or null.
const ojson* member(const ojson& obj, const char* key) {
  // Accepting a non-object lets callers chain lookups through values whose type they have not
  // checked.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Points into obj, so it holds only while the document lives unchanged.
  return &*it;
}

// A non-negative integer. Writers sometimes emit them as 3.0, which is taken as 3.
std::optional<uint64_t> asIndex(const ojson& v) {
  // Tested first because is_number_integer is true for unsigned values as well, and reading one
  // beyond the int64 range as signed would make it negative.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Doubles stop holding every integer at 2^53, a little above 9e15, so the cap keeps the
    // conversion exact. 3.0 gives 3; 3.5, -1.0 and NaN give nothing.
    if (d >= 0 && d < 9e15 && d == std::floor(d)) return static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

// An optional non-negative integer member; present but malformed fails.
std::optional<uint64_t> indexMember(const ojson& obj, const char* key, const std::string& what) {
  const ojson* v = member(obj, key);
  if (!v) return std::nullopt;
  std::optional<uint64_t> i = asIndex(*v);
  if (!i) fail(what + " has a malformed " + key);
  return i;
}

// The fallback covers an absent member; a malformed one still throws through indexMember.
uint64_t indexMemberOr(const ojson& obj, const char* key, uint64_t fallback,
                       const std::string& what) {
  return indexMember(obj, key, what).value_or(fallback);
}

// The i-th object of a top-level list; fails when it does not exist.
const ojson& element(const ojson& doc, const char* list, uint64_t i, const char* what) {
  const ojson* arr = member(doc, list);
  // The tests run left to right, so the list is indexed only once it is known to be an array
  // longer than i.
  if (!arr || !arr->is_array() || i >= arr->size() || !(*arr)[i].is_object()) {
    fail(std::string("GLB ") + what + " " + num(i) + " does not exist");
  }
  return (*arr)[i];
}

// The i-th object of a top-level list, or null; for the texture chain, whose failures are
// silent.
const ojson* elementOrNull(const ojson& doc, const char* list, uint64_t i) {
  const ojson* arr = member(doc, list);
  if (!arr || !arr->is_array() || i >= arr->size() || !(*arr)[i].is_object()) return nullptr;
  return &(*arr)[i];
}

// An absent list counts as 0 and one of another type throws. A result above 0 therefore proves
// that doc[list] is an array, which callers rely on when they index doc["nodes"][i] directly.
std::size_t listSize(const ojson& doc, const char* list) {
  const ojson* arr = member(doc, list);
  if (!arr) return 0;
  if (!arr->is_array()) fail(std::string("GLB \"") + list + "\" is not a list");
  return arr->size();
}

// Exactly n numbers.
bool readNumbers(const ojson& v, double* out, std::size_t n) {
  // A rotation of 3 numbers or a matrix of 15 is refused, not filled up. After a false result out
  // may be partly written, so its contents must not be used.
  if (!v.is_array() || v.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<double>();
  }
  return true;
}

// Unlike indexMember, this treats a value of the wrong type as absent, so a material falls back to
// its default and the load goes on.
std::optional<double> numberMember(const ojson& obj, const char* key) {
  const ojson* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// ---------------------------------------------------------------------------------------------
// Accessors

struct ViewRange {
  uint64_t offset = 0;  // into the BIN chunk
  uint64_t length = 0;
  // 0 when the view gives no byteStride; an accessor then steps by its own element size.
  uint64_t stride = 0;
};

// A buffer view, checked to lie inside the BIN chunk.
ViewRange bufferView(const ojson& doc, const std::vector<std::uint8_t>* bin, uint64_t index) {
  const ojson& view = element(doc, "bufferViews", index, "buffer view");
  const std::string what = "GLB buffer view " + num(index);
  uint64_t buffer = indexMemberOr(view, "buffer", 0, what);
  if (buffer != 0) {
    fail(what + " uses buffer " + num(buffer) +
         "; only the file's own BIN chunk (buffer 0) can be read");
  }
  // Past this point bin is not null, so callers may use bin->data() once bufferView has returned.
  if (!bin) fail(what + " needs the BIN chunk, but the file has none");
  ViewRange r;
  r.offset = indexMemberOr(view, "byteOffset", 0, what);
  std::optional<uint64_t> length = indexMember(view, "byteLength", what);
  if (!length) fail(what + " has no byteLength");
  r.length = *length;
  r.stride = indexMemberOr(view, "byteStride", 0, what);
  // With the whole view inside the chunk, a caller only has to check its own range against
  // r.length.
  if (!fits(r.offset, r.length, bin->size())) fail(what + " reads past the end of the BIN chunk");
  return r;
}

// The vector type follows the component type, so bytes copied in later are read back with the
// right width and sign. The zero fill matters too: it is the base for sparse accessors that have
// no buffer view.
AccessorArray zeroArray(int componentType, std::size_t n) {
  switch (componentType) {
    case 5120:
      return std::vector<std::int8_t>(n, 0);
    case 5121:
      return std::vector<std::uint8_t>(n, 0);
    case 5122:
      return std::vector<std::int16_t>(n, 0);
    case 5123:
      return std::vector<std::uint16_t>(n, 0);
    case 5125:
      return std::vector<std::uint32_t>(n, 0);
    default:
      return std::vector<float>(n, 0.0f);
  }
}

// Points into the vector's own storage, so it goes stale if array is replaced or resized.
std::uint8_t* rawBytes(AccessorArray& array) {
  return std::visit([](auto& v) { return reinterpret_cast<std::uint8_t*>(v.data()); }, array);
}

// Little-endian unsigned integer of 1, 2 or 4 bytes.
std::uint32_t readUnsigned(const std::uint8_t* p, int size) {
  if (size == 1) return p[0];
  if (size == 2) return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
  return readU32(p);
}

// Whether brackets outside strings nest no deeper than MAX_JSON_DEPTH. Malformed text is left
// to the parser.
bool withinJsonDepth(const std::uint8_t* text, std::size_t size) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = text[i];
    if (inString) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string and brackets after it stay uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Counting before comparing lets exactly MAX_JSON_DEPTH open brackets pass and refuses one
      // more.
      if (++depth > MAX_JSON_DEPTH) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

// Counts components, not elements: ten VEC3 elements give 30.
std::size_t AccessorData::size() const {
  return std::visit([](const auto& v) { return v.size(); }, array);
}

// The raw component, without normalisation. Double holds integers of up to 32 bits exactly, so
// callers can compare indexes without rounding. The position i is not checked against size().
double AccessorData::value(std::size_t i) const {
  return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, array);
}

std::vector<float> AccessorData::floats() const {
  // Float data is copied as it is, even when normalized is set.
  if (const auto* f = std::get_if<std::vector<float>>(&array)) return *f;
  const std::size_t n = size();
  std::vector<float> out(n);
  double scale = 1;
  // Far below any integer component, so the max further down changes nothing unless a signed
  // normalised type raises this to -1.
  double lowest = -1e300;
  if (normalized) {
    switch (componentType) {
      case 5120:
        // Signed types are divided by their positive maximum, so the lowest value lands just under
        // -1: -128 / 127 is about -1.008 and is raised to -1.
        scale = 1.0 / 127, lowest = -1;
        break;
      case 5121:
        scale = 1.0 / 255;
        break;
      case 5122:
        scale = 1.0 / 32767, lowest = -1;
        break;
      case 5123:
        scale = 1.0 / 65535;
        break;
      case 5125:
        scale = 1.0 / 4294967295.0;
        break;
      default:
        break;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(std::max(value(i) * scale, lowest));
  }
  return out;
}

// Checks the description, charges the budget, allocates zeros, copies the buffer view if there is
// one, then overwrites the elements named by the sparse block. Nothing is cached: an accessor used
// by two meshes is read and charged twice.
AccessorData AccessorReader::operator()(std::uint64_t index) {
  const ojson& doc = *json;
  const ojson& acc = element(doc, "accessors", index, "accessor");
  const std::string what = "GLB accessor " + num(index);

  const ojson* ctValue = member(acc, "componentType");
  const std::optional<uint64_t> ct = ctValue ? asIndex(*ctValue) : std::nullopt;
  // The range test comes before the cast to int, so a huge number cannot wrap onto a known type. A
  // size of 0 stands for an unknown type.
  const int size = ct && *ct < 65536 ? componentSize(static_cast<int>(*ct)) : 0;
  if (size == 0) {
    fail(what + " has unknown component type " + (ctValue ? ctValue->dump() : "(none)"));
  }
  const ojson* typeValue = member(acc, "type");
  if (!typeValue || !typeValue->is_string()) fail(what + " has no type");
  const int n = componentCount(typeValue->get<std::string>());
  if (n == 0) fail(what + " has unsupported type " + typeValue->get<std::string>());
  const std::optional<uint64_t> count = indexMember(acc, "count", what);
  if (!count) fail(what + " has no count");
  // Dividing the budget avoids overflow in count * n, which a huge count could cause. With 100
  // values left, 33 VEC3 elements pass this test and 34 do not.
  if (*count > valuesLeft / static_cast<uint64_t>(n)) {
    fail(what + " holds " + num(*count) + " elements, more than this file may load");
  }
  const std::size_t values = static_cast<std::size_t>(*count) * n;
  // Charged before zeroArray allocates, so memory stays tied to the budget. READ_COST gives even
  // an empty accessor a price.
  spend(valuesLeft, values + READ_COST);

  AccessorData out;
  out.componentType = static_cast<int>(*ct);
  out.itemSize = n;
  const ojson* norm = member(acc, "normalized");
  out.normalized = norm && norm->is_boolean() && norm->get<bool>();
  out.array = zeroArray(out.componentType, values);
  std::uint8_t* dst = rawBytes(out.array);
  // Bytes of one element without gaps, which is also the layout of out.array: a VEC3 of floats
  // takes 3 * 4 = 12.
  const uint64_t tight = static_cast<uint64_t>(n) * size;

  if (std::optional<uint64_t> viewIndex = indexMember(acc, "bufferView", what)) {
    const ViewRange view = bufferView(doc, bin, *viewIndex);
    const uint64_t offset = indexMemberOr(acc, "byteOffset", 0, what);
    const uint64_t step = view.stride ? view.stride : tight;
    // An empty accessor has no last element, and count - 1 would wrap, so it skips both the check
    // and the copy.
    if (*count > 0) {
      // The last element ends at offset + (count - 1) * step + tight.
      uint64_t span = 0;
      // Three float VEC3 elements at stride 16 span 2 * 16 + 12 = 44 bytes, not 48, because
      // padding after the last element need not be present. The builtins catch results beyond 64
      // bits, which would otherwise look small and pass.
      if (__builtin_mul_overflow(*count - 1, step, &span) ||
          __builtin_add_overflow(span, tight, &span) || !fits(offset, span, view.length)) {
        fail(what + " reads past the end of buffer view " + num(*viewIndex));
      }
      // The span was checked against the view and the view against the chunk, so the copies below
      // stay inside bin.
      const std::uint8_t* src = bin->data() + view.offset + offset;
      if (step == tight) {
        // Tightly packed: one block. memcpy does not care whether the start is aligned.
        std::memcpy(dst, src, values * size);
      } else {
        // The source moves by the stride and the destination by the tight size, which drops the
        // gaps of interleaved data.
        for (uint64_t k = 0; k < *count; ++k) std::memcpy(dst + k * tight, src + k * step, tight);
      }
    }
  }

  // Has to follow the copy above, because sparse values replace base values.
  if (const ojson* sparse = member(acc, "sparse")) {
    const std::string swhat = what + " sparse";
    const std::optional<uint64_t> scount = indexMember(*sparse, "count", swhat);
    const ojson* indices = member(*sparse, "indices");
    const ojson* valuesBlock = member(*sparse, "values");
    if (!scount || !indices || !valuesBlock) fail(what + " has a malformed sparse block");
    const std::optional<uint64_t> iview = indexMember(*indices, "bufferView", swhat + " indices");
    const std::optional<uint64_t> vview =
        indexMember(*valuesBlock, "bufferView", swhat + " values");
    if (!iview || !vview) fail(what + " has a malformed sparse block");
    const ojson* ictValue = member(*indices, "componentType");
    const std::optional<uint64_t> ict = ictValue ? asIndex(*ictValue) : std::nullopt;
    // Leaves isize as 1, 2 or 4, the sizes readUnsigned handles.
    if (!ict || (*ict != 5121 && *ict != 5123 && *ict != 5125)) {
      fail(what + " has sparse indices that are not unsigned integers");
    }
    const int isize = componentSize(static_cast<int>(*ict));
    const ViewRange ir = bufferView(doc, bin, *iview);
    const ViewRange vr = bufferView(doc, bin, *vview);
    const uint64_t ioffset = indexMemberOr(*indices, "byteOffset", 0, swhat + " indices");
    const uint64_t voffset = indexMemberOr(*valuesBlock, "byteOffset", 0, swhat + " values");
    uint64_t ispan = 0;
    uint64_t vspan = 0;
    if (__builtin_mul_overflow(*scount, static_cast<uint64_t>(isize), &ispan) ||
        !fits(ioffset, ispan, ir.length)) {
      fail(what + " sparse indices read past the end of buffer view " + num(*iview));
    }
    if (__builtin_mul_overflow(*scount, tight, &vspan) || !fits(voffset, vspan, vr.length)) {
      fail(what + " sparse values read past the end of buffer view " + num(*vview));
    }
    // vspan / size is the number of components replaced: 10 VEC3 elements cost 30 values more.
    spend(valuesLeft, vspan / size);
    const std::uint8_t* isrc = bin->data() + ir.offset + ioffset;
    const std::uint8_t* vsrc = bin->data() + vr.offset + voffset;
    for (uint64_t k = 0; k < *scount; ++k) {
      const std::uint32_t target = readUnsigned(isrc + k * isize, isize);
      // The target comes from the file, so it must be compared with count before it is used as a
      // place to write.
      if (target >= *count) {
        fail(what + " has sparse index " + num(target) + " past its " + num(*count) + " elements");
      }
      // Entries are applied in file order, so a repeated index keeps its last value.
      std::memcpy(dst + target * tight, vsrc + k * tight, tight);
    }
  }
  return out;
}

// The reader keeps plain pointers, so json and bin must outlive it. A file without a BIN chunk
// gives a null bin, which matters only once a buffer view is read.
AccessorReader accessorReader(const nlohmann::ordered_json& json,
                              const std::optional<std::vector<std::uint8_t>>& bin) {
  AccessorReader reader;
  reader.json = &json;
  reader.bin = bin ? &*bin : nullptr;
  return reader;
}

// ---------------------------------------------------------------------------------------------
// Chunks

GlbChunks parseGLBChunks(const std::uint8_t* bytes, std::size_t size) {
  // The size test comes first so that readU32 has its four bytes.
  if (size < 4 || readU32(bytes) != GLB_MAGIC) fail("Not a GLB file");
  if (size < 8) fail("GLB header is truncated");
  if (readU32(bytes + 4) != GLB_VERSION) fail("Only glTF 2.0 supported");
  GlbChunks out;
  bool haveJson = false;
  // Chunks start after three 32-bit header words. An input of 8 to 12 bytes that passes the checks
  // above skips the loop and ends at the missing JSON chunk.
  uint64_t offset = 12;
  while (offset < size) {
    // A chunk header is 8 bytes, length then type. The test also keeps the subtraction for left
    // from wrapping.
    if (size - offset < 8) fail("GLB chunk at byte " + num(offset) + " is truncated");
    const uint64_t length = readU32(bytes + offset);
    const std::uint32_t type = readU32(bytes + offset + 4);
    const uint64_t left = size - offset - 8;
    if (length > left) {
      fail("GLB chunk at byte " + num(offset) + " claims " + num(length) + " bytes, but only " +
           num(left) + " follow");
    }
    const std::uint8_t* body = bytes + offset + 8;
    // A later chunk of the same type replaces the earlier one, and chunks of other types are
    // stepped over.
    if (type == CHUNK_JSON) {
      std::size_t skip = 0;
      // Skips a UTF-8 byte order mark, so the depth count and the parser both start at the JSON
      // text.
      if (length >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) skip = 3;
      // Runs on the raw text, so a document that nests too deeply is refused before parse builds
      // it.
      if (!withinJsonDepth(body + skip, length - skip)) {
        fail("GLB JSON chunk nests deeper than " + num(MAX_JSON_DEPTH) + " levels");
      }
      try {
        out.json = nlohmann::ordered_json::parse(body + skip, body + length);
      } catch (const nlohmann::json::exception&) {
        fail("GLB JSON chunk is not valid JSON");
      }
      haveJson = true;
    } else if (type == CHUNK_BIN) {
      // The bytes are copied, so the result does not depend on the caller's buffer.
      out.bin.emplace(body, body + length);
    }
    // Chunks are aligned to 4 bytes: a length of 13 moves on by 8 + 13 + 3 = 24. If the last chunk
    // lacks its padding, offset passes size and the loop ends normally.
    offset += 8 + length + (length % 4 == 0 ? 0 : 4 - length % 4);
  }
  if (!haveJson) fail("GLB missing JSON chunk");
  return out;
}

GlbChunks parseGLBChunks(const std::vector<std::uint8_t>& bytes) {
  return parseGLBChunks(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// Looks at extensionsRequired and not extensionsUsed, because a file that merely uses an extension
// can still be read without it.
void refuseCompression(const ojson& doc) {
  const ojson* required = member(doc, "extensionsRequired");
  if (!required || !required->is_array()) return;
  std::string names;
  bool compressed = false;
  for (const ojson& e : *required) {
    if (!e.is_string()) continue;
    const std::string name = e.get<std::string>();
    std::string lower = name;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("draco") != std::string::npos || lower.find("meshopt") != std::string::npos ||
        lower.find("quantization") != std::string::npos) {
      compressed = true;
    }
    // Collects each required name, compressed or not, so the message shows the whole list.
    names += (names.empty() ? "" : ", ") + name;
  }
  if (compressed) {
    fail("Compressed GLB not supported yet \u2014 re-export without compression (" + names + ")");
  }
}

// A unit quaternion from a possibly unnormalised or degenerate one.
Quat unitOrIdentity(const Quat& q) {
  // Dividing by a zero or non-finite length would put NaN into the rotation and from there into
  // the world matrices.
  const double len = glm::length(q);
  if (!std::isfinite(len) || len == 0) return Quat(1, 0, 0, 0);
  return q / len;
}

// Works in three passes: each node's own values, then child links, then loops and depth. The list
// gets its full size first because a node may name children that come later in the file.
void readNodes(const ojson& doc, Scene& scene) {
  const std::size_t n = listSize(doc, "nodes");
  scene.nodes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ojson& nj = doc["nodes"][i];
    const std::string what = "GLB node " + num(i);
    if (!nj.is_object()) fail(what + " is malformed");
    SceneNode& node = scene.nodes[i];
    node.glbNodeIdx = static_cast<int>(i);
    const ojson* name = member(nj, "name");
    // A name that is absent, empty or not a string becomes one made from the index, such as
    // node_5.
    node.name = name && name->is_string() && !name->get<std::string>().empty()
                    ? name->get<std::string>()
                    : "node_" + num(i);
    // A matrix takes precedence; translation, rotation and scale are then not read.
    if (const ojson* mv = member(nj, "matrix")) {
      double a[16];
      if (!readNumbers(*mv, a, 16)) fail(what + " has a malformed matrix");
      decomposeMatrix(a, node);
    } else {
      double v[4];
      if (const ojson* t = member(nj, "translation")) {
        if (!readNumbers(*t, v, 3)) fail(what + " has a malformed translation");
        node.translation = Vec3(v[0], v[1], v[2]);
      }
      if (const ojson* r = member(nj, "rotation")) {
        if (!readNumbers(*r, v, 4)) fail(what + " has a malformed rotation");
        // glTF stores x, y, z, w, while the Quat constructor takes w first.
        node.rotation = unitOrIdentity(Quat(v[3], v[0], v[1], v[2]));
      }
      if (const ojson* s = member(nj, "scale")) {
        if (!readNumbers(*s, v, 3)) fail(what + " has a malformed scale");
        node.scale = Vec3(v[0], v[1], v[2]);
      }
    }
  }
  // Children. A glTF node hierarchy is a set of disjoint trees; anything else is refused here
  // so that no later walk can loop.
  for (std::size_t i = 0; i < n; ++i) {
    const ojson* children = member(doc["nodes"][i], "children");
    if (!children) continue;
    const std::string what = "GLB node " + num(i);
    if (!children->is_array()) fail(what + " has a malformed children list");
    for (const ojson& cv : *children) {
      std::optional<uint64_t> c = asIndex(cv);
      if (!c) fail(what + " has a malformed children list");
      if (*c >= n) fail(what + " has child " + num(*c) + ", which does not exist");
      SceneNode& child = scene.nodes[*c];
      // Tested before the general case of two parents, so that a repeated child gets its own
      // message.
      if (child.parent == static_cast<int>(i)) fail(what + " lists child " + num(*c) + " twice");
      if (child.parent >= 0) {
        fail("GLB node " + num(*c) + " is a child of both node " + num(child.parent) +
             " and node " + num(i));
      }
      // Setting the parent also marks the child as taken for the two checks above.
      child.parent = static_cast<int>(i);
      scene.nodes[i].children.push_back(static_cast<int>(*c));
    }
  }
  // With one parent per node, a loop is a chain of parents that comes back to its start. The
  // levels are counted on the same walk: each chain down from its first known node.
  std::vector<char> state(n, 0);  // 0 unvisited, 1 on the current chain, 2 checked
  std::vector<int> level(n, 0);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < n; ++start) {
    chain.clear();
    int i = static_cast<int>(start);
    // Climbs until it passes a root or meets a node whose level is known. Each node joins a chain
    // once, so the work stays linear even for one very long chain.
    while (i >= 0 && state[i] != 2) {
      // State 1 means the climb has come back to a node on this same chain; a node that lists
      // itself is caught on the second turn.
      if (state[i] == 1) fail("GLB node " + num(i) + " is its own ancestor");
      state[i] = 1;
      chain.push_back(i);
      i = scene.nodes[i].parent;
    }
    // If node 0 has parent 1 and node 1 has parent 2, the chain is 0, 1, 2 and above starts at 0.
    // Walking it backwards gives nodes 2, 1 and 0 the levels 1, 2 and 3.
    int above = i >= 0 ? level[i] : 0;
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
      level[*k] = ++above;
      state[*k] = 2;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Roots have level 1, so a chain of exactly MAX_NODE_DEPTH nodes passes.
    if (level[i] > MAX_NODE_DEPTH) {
      fail("GLB node " + num(i) + " is nested more than " + num(MAX_NODE_DEPTH) + " levels deep");
    }
  }
}

// Validated joints of a skin, as node indexes.
std::vector<int> skinJoints(const ojson& doc, uint64_t skin, std::size_t nodeCount) {
  const ojson& sj = element(doc, "skins", skin, "skin");
  const std::string what = "GLB skin " + num(skin);
  const ojson* joints = member(sj, "joints");
  if (!joints || !joints->is_array()) fail(what + " has no joints list");
  std::vector<int> out;
  out.reserve(joints->size());
  for (const ojson& jv : *joints) {
    std::optional<uint64_t> j = asIndex(jv);
    if (!j) fail(what + " has a malformed joints list");
    if (*j >= nodeCount) fail(what + " lists joint " + num(*j) + ", which does not exist");
    // Order and repeats are kept, because JOINTS_0 values are positions in this list, not node
    // indexes.
    out.push_back(static_cast<int>(*j));
  }
  return out;
}

// Marks a node that carries a mesh, has no children and is no joint of any skin. It needs the
// children lists from readNodes, and marks nothing in a file without skins.
void markMeshNodes(const ojson& doc, Scene& scene) {
  const std::size_t skins = listSize(doc, "skins");
  if (skins == 0) return;
  std::set<int> joints;
  // Goes through skins that no node uses as well, so a bad joints list anywhere ends the load.
  for (std::size_t s = 0; s < skins; ++s) {
    for (int j : skinJoints(doc, s, scene.nodes.size())) joints.insert(j);
  }
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    SceneNode& node = scene.nodes[i];
    if (member(doc["nodes"][i], "mesh") && !joints.count(static_cast<int>(i)) &&
        node.children.empty()) {
      node.gltfMeshNode = true;
    }
  }
}

// Takes scene 0 when the document names none. It relies on the parents set by readNodes to tell
// roots from children.
void readRoots(const ojson& doc, Scene& scene) {
  const uint64_t index = indexMemberOr(doc, "scene", 0, "GLB document");
  const ojson* scenes = member(doc, "scenes");
  if (!scenes || !scenes->is_array() || index >= scenes->size() || !(*scenes)[index].is_object()) {
    fail("GLB has no scene " + num(index));
  }
  const ojson* list = member((*scenes)[index], "nodes");
  // A scene without a nodes list is accepted and leaves roots empty.
  if (!list) return;
  const std::string what = "GLB scene " + num(index);
  if (!list->is_array()) fail(what + " has a malformed nodes list");
  std::vector<char> listed(scene.nodes.size(), 0);
  for (const ojson& v : *list) {
    std::optional<uint64_t> r = asIndex(v);
    if (!r) fail(what + " has a malformed nodes list");
    if (*r >= scene.nodes.size()) fail(what + " lists node " + num(*r) + ", which does not exist");
    // A child listed here would be reached twice, as a root and again under its parent.
    if (scene.nodes[*r].parent >= 0) {
      fail(what + " lists node " + num(*r) + ", which is a child of node " +
           num(scene.nodes[*r].parent));
    }
    if (listed[*r]) fail(what + " lists node " + num(*r) + " twice");
    listed[*r] = 1;
    scene.roots.push_back(static_cast<int>(*r));
  }
}

// The values as floats, moved out when they are floats already.
std::vector<float> takeFloats(AccessorData&& data) {
  if (auto* f = std::get_if<std::vector<float>>(&data.array)) return std::move(*f);
  return data.floats();
}

// Works back from a component count to a name for messages; where several types share a count, the
// first table entry is used.
std::string typeName(int itemSize) {
  for (const ElementType& t : NCOMP) {
    if (t.components == itemSize) return std::string(t.type);
  }
  return "?";
}

// Reads everything one load needs from the document, with per-load caches.
struct Loader {
  const ojson& doc;
  // A copy of the reader that carries the budget left when Loader is made; from then on this is
  // the copy to spend from.
  AccessorReader read;
  Scene& scene;
  std::map<uint64_t, int> textureCache;  // glTF texture → scene texture, -1 for none
  // skeleton returns references into this map, which stay valid when further skins are added.
  std::map<uint64_t, SceneSkeleton> skeletons;

  // An attribute accessor with the expected element type and vertex count.
  AccessorData attribute(const std::string& ctx, const char* name, uint64_t accessor, int itemSize,
                         std::size_t vertices) {
    AccessorData data = read(accessor);
    if (data.itemSize != itemSize) {
      fail(ctx + ": " + name + " must be " + typeName(itemSize) + ", not " +
           typeName(data.itemSize));
    }
    // Attributes share one numbering of vertices, so a different count would pair values with the
    // wrong vertex or with none.
    if (data.count() != vertices) {
      fail(ctx + ": " + name + " has " + num(data.count()) + " elements, but the primitive has " +
           num(vertices) + " vertices");
    }
    return data;
  }

  // Failures are cached as -1 too, so a texture shared by many materials is tried once and, when
  // found, stored and charged once.
  int texture(uint64_t index) {
    auto cached = textureCache.find(index);
    if (cached != textureCache.end()) return cached->second;
    int made = makeTexture(index);
    textureCache[index] = made;
    return made;
  }

  // Texture failures are silent: the material simply has no texture.
  int makeTexture(uint64_t index) {
    // Each step gives null when the one before it did, so a single test of viewIndex covers the
    // chain. An image without a buffer view, such as one given by a URI, ends as no texture.
    const ojson* tex = elementOrNull(doc, "textures", index);
    const ojson* source = tex ? member(*tex, "source") : nullptr;
    std::optional<uint64_t> imageIndex = source ? asIndex(*source) : std::nullopt;
    const ojson* image = imageIndex ? elementOrNull(doc, "images", *imageIndex) : nullptr;
    const ojson* viewValue = image ? member(*image, "bufferView") : nullptr;
    std::optional<uint64_t> viewIndex = viewValue ? asIndex(*viewValue) : std::nullopt;
    if (!viewIndex) return -1;
    ViewRange view;
    try {
      view = bufferView(doc, read.bin, *viewIndex);
    } catch (const GlbError&) {
      return -1;
    }
    // Outside the try block, so running out of budget still ends the load. Four bytes count as one
    // value: an image of 4096 bytes costs 1024.
    spend(read.valuesLeft, view.length / 4);
    SceneTexture t;
    const std::uint8_t* begin = read.bin->data() + view.offset;
    t.image.assign(begin, begin + view.length);
    const ojson* mime = member(*image, "mimeType");
    if (mime && mime->is_string()) t.mimeType = mime->get<std::string>();
    t.gltfTexture = static_cast<int>(index);
    scene.textures.push_back(std::move(t));
    return static_cast<int>(scene.textures.size() - 1);
  }

  // Appends a new material on each call, even when primitives share one in the file. Without an
  // index the SceneMaterial defaults stand, but an index that does not exist throws.
  int material(const std::string& ctx, const ojson& prim) {
    SceneMaterial m;
    std::optional<uint64_t> index = indexMember(prim, "material", ctx);
    if (index) {
      const ojson& mj = element(doc, "materials", *index, "material");
      if (const ojson* pbr = member(mj, "pbrMetallicRoughness")) {
        if (const ojson* f = member(*pbr, "baseColorFactor"); f && f->is_array()) {
          double c[4] = {1, 1, 1, 1};
          const std::size_t k = std::min<std::size_t>(f->size(), 4);
          // Three numbers are enough and leave alpha at 1. A single entry that is no number drops
          // the whole colour.
          bool numbers = k >= 3;
          for (std::size_t i = 0; i < k && numbers; ++i) {
            numbers = (*f)[i].is_number();
            if (numbers) c[i] = (*f)[i].get<double>();
          }
          if (numbers) {
            m.color = glm::dvec3(c[0], c[1], c[2]);
            // Alpha below 1 makes the material transparent whatever alphaMode says.
            if (c[3] < 1) {
              m.transparent = true;
              m.opacity = c[3];
            }
          }
        }
        // The scene uses half the file's metalness, so 1 becomes 0.5. An absent factor leaves the
        // field as SceneMaterial set it.
        if (auto metal = numberMember(*pbr, "metallicFactor")) m.metalness = *metal * 0.5;
        if (auto rough = numberMember(*pbr, "roughnessFactor")) m.roughness = *rough;
        if (const ojson* bct = member(*pbr, "baseColorTexture")) {
          const ojson* ti = member(*bct, "index");
          if (std::optional<uint64_t> t = ti ? asIndex(*ti) : std::nullopt) {
            m.texture = texture(*t);
          }
        }
      }
      if (const ojson* mode = member(mj, "alphaMode"); mode && mode->is_string()) {
        if (*mode == "BLEND") m.transparent = true;
        // glTF's own default cutoff is 0.5.
        if (*mode == "MASK") m.alphaTest = numberMember(mj, "alphaCutoff").value_or(0.5);
      }
    }
    scene.materials.push_back(m);
    return static_cast<int>(scene.materials.size() - 1);
  }

  // Builds the skeleton on first use and hands out the stored one afterwards. World matrices must
  // be computed before the first call, because the fallback inverts them.
  const SceneSkeleton& skeleton(uint64_t skin) {
    auto found = skeletons.find(skin);
    if (found != skeletons.end()) return found->second;
    SceneSkeleton sk;
    sk.joints = skinJoints(doc, skin, scene.nodes.size());
    const ojson& sj = doc["skins"][skin];
    const std::string what = "GLB skin " + num(skin);
    if (std::optional<uint64_t> acc = indexMember(sj, "inverseBindMatrices", what)) {
      AccessorData data = read(*acc);
      if (data.itemSize != 16) fail(what + ": inverse bind matrices must be MAT4");
      // More matrices than joints are accepted; the surplus is not copied.
      if (data.count() < sk.joints.size()) {
        fail(what + " has " + num(data.count()) + " inverse bind matrices for " +
             num(sk.joints.size()) + " joints");
      }
      std::vector<float> f = data.floats();
      sk.inverseBindMatrices.resize(sk.joints.size());
      for (std::size_t j = 0; j < sk.joints.size(); ++j) {
        std::copy(f.begin() + j * 16, f.begin() + j * 16 + 16, sk.inverseBindMatrices[j].begin());
      }
    } else {
      // Without matrices the skin binds to the pose the file loads in.
      for (int j : sk.joints) {
        const glm::dmat4 inv = glm::inverse(scene.nodes[j].world);
        std::array<float, 16> a{};
        for (int c = 0; c < 4; ++c) {
          // glm indexes by column and then row, so this writes the same column-major layout the
          // accessor matrices have, with the translation at 12 to 14.
          for (int r = 0; r < 4; ++r) a[c * 4 + r] = static_cast<float>(inv[c][r]);
        }
        sk.inverseBindMatrices.push_back(a);
      }
    }
    return skeletons.emplace(skin, std::move(sk)).first->second;
  }

  // Stores the weights before looking at the joints, because an invalid joint is excused where its
  // weight is 0.
  void skin(const std::string& ctx, uint64_t skinIndex, uint64_t jointsAcc, uint64_t weightsAcc,
            SceneMesh& mesh) {
    const std::size_t vertices = mesh.vertexCount();
    const SceneSkeleton& sk = skeleton(skinIndex);
    AccessorData joints = attribute(ctx, "JOINTS_0", jointsAcc, 4, vertices);
    AccessorData weights = attribute(ctx, "WEIGHTS_0", weightsAcc, 4, vertices);
    if (weights.componentType == 5126) {
      mesh.weights = std::move(std::get<std::vector<float>>(weights.array));
    } else {
      // Integer weights are scaled by type whether or not the accessor sets normalized: an 8-bit
      // 51 becomes 0.2.
      const double scale = weights.componentType == 5121 ? 1.0 / 255 : 1.0 / 65535;
      mesh.weights.resize(weights.size());
      for (std::size_t i = 0; i < weights.size(); ++i) {
        mesh.weights[i] = static_cast<float>(weights.value(i) * scale);
      }
    }
    mesh.joints.resize(joints.size());
    for (std::size_t i = 0; i < joints.size(); ++i) {
      const double j = joints.value(i);
      // The joint is a position in sk.joints: with 20 joints, 19 passes and 20 does not. The floor
      // test turns away fractions, which a float accessor could hold.
      if (j >= 0 && j < static_cast<double>(sk.joints.size()) && j == std::floor(j)) {
        mesh.joints[i] = static_cast<std::uint16_t>(j);
      } else if (mesh.weights[i] == 0) {
        // An unused influence slot; any joint will do.
        mesh.joints[i] = 0;
      } else {
        // There are four slots per vertex, so slot 9 belongs to vertex 2.
        fail(ctx + ": vertex " + num(i / 4) + " uses joint " + numText(j) + ", but skin " +
             num(skinIndex) + " has " + num(sk.joints.size()) + " joints");
      }
    }
    mesh.skinned = true;
    mesh.skin = static_cast<int>(skinIndex);
    // The mesh gets its own copy of the skeleton, 16 matrix numbers and one joint index per joint:
    // 50 joints cost 850 values.
    spend(read.valuesLeft, uint64_t{sk.joints.size()} * 17);
    mesh.skeleton = sk;
    // Joints place a skinned mesh, so it is detached from its node; sourceNode still records where
    // it came from.
    mesh.node = -1;
    mesh.frustumCulled = false;
  }

  // Builds one mesh and appends it to the scene at the end. Primitives with another draw mode, no
  // attributes or no POSITION are skipped before anything is charged or stored, while malformed
  // data throws.
  void primitive(std::size_t nodeIndex, uint64_t meshIndex, std::size_t p, const ojson& prim,
                 const ojson& meshJson, std::optional<uint64_t> skinIndex) {
    const std::string ctx = "GLB mesh " + num(meshIndex) + " primitive " + num(p);
    if (!prim.is_object()) fail(ctx + " is malformed");
    if (const ojson* mode = member(prim, "mode")) {
      std::optional<uint64_t> m = asIndex(*mode);
      // Mode 4 is a plain triangle list, which is also what glTF assumes when mode is absent.
      if (!m || *m != 4) return;  // lines and points are not drawn
    }
    const ojson* attrs = member(prim, "attributes");
    if (!attrs || !attrs->is_object()) return;
    std::optional<uint64_t> posAcc = indexMember(*attrs, "POSITION", ctx);
    if (!posAcc) return;

    spend(read.valuesLeft, MESH_COST);
    SceneMesh mesh;
    if (const ojson* name = member(meshJson, "name"); name && name->is_string()) {
      mesh.name = name->get<std::string>();
    }
    mesh.node = static_cast<int>(nodeIndex);
    mesh.sourceNode = static_cast<int>(nodeIndex);
    mesh.gltfMesh = static_cast<int>(meshIndex);
    mesh.primitive = static_cast<int>(p);

    AccessorData pos = read(*posAcc);
    if (pos.itemSize != 3) fail(ctx + ": POSITION must be VEC3, not " + typeName(pos.itemSize));
    // Taken before the move below, which may empty pos.array.
    const std::size_t vertices = pos.count();
    mesh.positions = takeFloats(std::move(pos));

    if (std::optional<uint64_t> acc = indexMember(*attrs, "NORMAL", ctx)) {
      mesh.normals = takeFloats(attribute(ctx, "NORMAL", *acc, 3, vertices));
    }
    if (std::optional<uint64_t> acc = indexMember(*attrs, "TEXCOORD_0", ctx)) {
      AccessorData uv = attribute(ctx, "TEXCOORD_0", *acc, 2, vertices);
      mesh.uvsNormalized = uv.normalized && uv.componentType != 5126;
      mesh.uvs = takeFloats(std::move(uv));
    }
    if (std::optional<uint64_t> acc = indexMember(prim, "indices", ctx)) {
      AccessorData idx = read(*acc);
      if (idx.itemSize != 1) fail(ctx + ": indices must be SCALAR, not " + typeName(idx.itemSize));
      if (idx.componentType != 5121 && idx.componentType != 5123 && idx.componentType != 5125) {
        fail(ctx + ": indices must be unsigned 8-, 16- or 32-bit integers");
      }
      mesh.indices.resize(idx.size());
      for (std::size_t i = 0; i < idx.size(); ++i) {
        const double v = idx.value(i);
        // With 100 vertices, index 99 passes and 100 throws. computeNormals uses these indexes
        // without checking them again.
        if (v >= static_cast<double>(vertices)) {
          fail(ctx + ": index " + numText(v) + " is past its " + num(vertices) + " vertices");
        }
        mesh.indices[i] = static_cast<std::uint32_t>(v);
      }
    }
    // Has to follow the indices, since they decide whether corners share a smooth normal or get a
    // flat one.
    if (mesh.normals.empty()) computeNormals(mesh);

    if (const ojson* targets = member(prim, "targets"); targets && targets->is_array()) {
      for (std::size_t t = 0; t < targets->size(); ++t) {
        const std::string tctx = ctx + " morph target " + num(t);
        std::optional<uint64_t> acc = indexMember((*targets)[t], "POSITION", tctx);
        if (!acc) continue;
        mesh.morphPositions.push_back(takeFloats(attribute(tctx, "POSITION", *acc, 3, vertices)));
      }
    }

    mesh.material = material(ctx, prim);

    const std::optional<uint64_t> jointsAcc = indexMember(*attrs, "JOINTS_0", ctx);
    const std::optional<uint64_t> weightsAcc = indexMember(*attrs, "WEIGHTS_0", ctx);
    // All three parts are needed; if one is missing, the mesh stays attached to its node.
    if (skinIndex && jointsAcc && weightsAcc) skin(ctx, *skinIndex, *jointsAcc, *weightsAcc, mesh);

    if (!mesh.morphPositions.empty()) {
      const std::size_t sets = mesh.morphPositions.size();
      mesh.morphInfluences.assign(sets, 0.0);
      const ojson* extras = member(meshJson, "extras");
      const ojson* names = extras ? member(*extras, "targetNames") : nullptr;
      if (names && names->is_array() && !names->empty()) {
        // Names past the last morph set would name nothing; they are left out.
        for (std::size_t k = 0; k < names->size() && k < sets; ++k) {
          if ((*names)[k].is_string()) mesh.morphNames[(*names)[k].get<std::string>()] = int(k);
        }
      } else {
        // Without a list of names, each set is named by its number, so two sets are called 0 and
        // 1.
        for (std::size_t k = 0; k < sets; ++k) mesh.morphNames[std::to_string(k)] = int(k);
      }
    }

    scene.meshes.push_back(std::move(mesh));
    // mesh has been moved from by now, so the lines below look at the stored one through back().
    const int index = static_cast<int>(scene.meshes.size() - 1);
    if (scene.meshes.back().skinned) scene.skinnedMeshes.push_back(index);
    if (!scene.meshes.back().morphPositions.empty()) scene.morphMeshes.push_back(index);
  }

  static void computeNormals(SceneMesh& mesh) {
    const std::vector<float>& p = mesh.positions;
    const std::size_t vertices = mesh.vertexCount();
    auto at = [&p](std::size_t v) { return glm::dvec3(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]); };
    mesh.normals.assign(vertices * 3, 0.0f);
    if (!mesh.indices.empty()) {
      // Unnormalised face normals are twice the triangle's area long: summing them weights
      // each face by its area.
      std::vector<glm::dvec3> sum(vertices, glm::dvec3(0.0));
      // The bound leaves out one or two spare indexes at the end: 7 indexes make 2 triangles.
      for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        // For a (0,0,0), b (1,0,0) and c (0,1,0) this is (-1,1,0) x (-1,0,0) = (0,0,1), so the
        // normal points to the side from which the corners run anticlockwise. Its length is 1 for
        // an area of 0.5.
        const glm::dvec3 f = glm::cross(at(c) - at(b), at(a) - at(b));
        sum[a] += f;
        sum[b] += f;
        sum[c] += f;
      }
      for (std::size_t v = 0; v < vertices; ++v) {
        const double len = glm::length(sum[v]);
        // A vertex in no triangle, or one whose faces cancel out, keeps the normal 0,0,0, since
        // dividing by 0 would give NaN.
        if (len > 0 && std::isfinite(len)) {
          for (int k = 0; k < 3; ++k) mesh.normals[v * 3 + k] = static_cast<float>(sum[v][k] / len);
        }
      }
    } else {
      // Without indices, each run of three vertices is a triangle of its own, so its corners all
      // take the one face normal and the surface looks flat.
      for (std::size_t v = 0; v + 2 < vertices; v += 3) {
        glm::dvec3 f = glm::cross(at(v + 2) - at(v + 1), at(v) - at(v + 1));
        const double len = glm::length(f);
        // Written as a negation so that a NaN length is skipped as well.
        if (!(len > 0 && std::isfinite(len))) continue;
        f /= len;
        for (std::size_t c = v; c < v + 3; ++c) {
          for (int k = 0; k < 3; ++k) mesh.normals[c * 3 + k] = static_cast<float>(f[k]);
        }
      }
    }
  }

  // Walks the nodes and not the mesh list: a mesh used by two nodes is loaded and charged twice,
  // and one that no node uses is not loaded.
  void meshes() {
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
      const ojson& nj = doc["nodes"][i];
      const std::string what = "GLB node " + num(i);
      std::optional<uint64_t> meshIndex = indexMember(nj, "mesh", what);
      if (!meshIndex) continue;
      const ojson& mj = element(doc, "meshes", *meshIndex, "mesh");
      std::optional<uint64_t> skinIndex = indexMember(nj, "skin", what);
      // Called just for its check, so a skin that does not exist is reported even if no primitive
      // would use it.
      if (skinIndex) element(doc, "skins", *skinIndex, "skin");
      const ojson* prims = member(mj, "primitives");
      if (!prims || !prims->is_array()) {
        fail("GLB mesh " + num(*meshIndex) + " has no primitives list");
      }
      for (std::size_t p = 0; p < prims->size(); ++p) {
        primitive(i, *meshIndex, p, (*prims)[p], mj, skinIndex);
      }
    }
  }
};

// Bone → node index (none where it is no index), from VRM 0.x or else VRM 1.0.
std::optional<std::map<std::string, std::optional<uint64_t>>> vrmHumanoid(const ojson& doc) {
  const ojson* ext = member(doc, "extensions");
  if (!ext) return std::nullopt;
  const ojson* v0 = member(*ext, "VRM");
  const ojson* h0 = v0 ? member(*v0, "humanoid") : nullptr;
  const ojson* b0 = h0 ? member(*h0, "humanBones") : nullptr;
  std::map<std::string, std::optional<uint64_t>> out;
  // An array here settles the matter even when it is empty; the VRM 1.0 block is consulted only
  // without one.
  if (b0 && b0->is_array()) {
    for (const ojson& entry : *b0) {
      const ojson* bone = member(entry, "bone");
      const ojson* node = member(entry, "node");
      if (!bone || !node || !bone->is_string()) continue;
      out[bone->get<std::string>()] = asIndex(*node);
    }
    return out;
  }
  const ojson* v1 = member(*ext, "VRMC_vrm");
  const ojson* h1 = v1 ? member(*v1, "humanoid") : nullptr;
  const ojson* b1 = h1 ? member(*h1, "humanBones") : nullptr;
  if (!b1 || !b1->is_object()) return std::nullopt;
  // VRM 1.0 keys the object by bone name, where 0.x lists entries that hold the bone and the node.
  for (const auto& [bone, value] : b1->items()) {
    const ojson* node = member(value, "node");
    if (!node) continue;
    out[bone] = asIndex(*node);
  }
  return out;
}

}  // namespace

// Splits a column-major matrix: the last column is the translation, the lengths of the first three
// are the scale, and what remains of them is the rotation. Shear has no place in the result.
void decomposeMatrix(const double* a, SceneNode& node) {
  glm::dmat4 m;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) m[c][r] = a[c * 4 + r];
  }
  node.translation = Vec3(m[3]);
  Vec3 s(glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2])));
  // A mirroring matrix keeps a proper rotation by putting the reflection on X.
  if (glm::determinant(m) < 0) s.x = -s.x;
  node.scale = s;
  glm::dmat3 r;
  // A column of length 0 is kept as it is, because dividing it would give NaN.
  for (int c = 0; c < 3; ++c) r[c] = s[c] != 0 ? Vec3(m[c]) / s[c] : Vec3(m[c]);
  node.rotation = unitOrIdentity(glm::quat_cast(r));
}

Scene loadGLB(const std::uint8_t* bytes, std::size_t size) {
  auto chunks = std::make_shared<GlbChunks>(parseGLBChunks(bytes, size));
  const ojson& doc = chunks->json;
  if (!doc.is_object()) fail("GLB JSON document is not an object");
  refuseCompression(doc);

  Scene scene;
  try {
    AccessorReader read = accessorReader(doc, chunks->bin);
    // Comes before readNodes, which allocates a node for each entry.
    spend(read.valuesLeft, listSize(doc, "nodes") * NODE_COST);
    readNodes(doc, scene);
    markMeshNodes(doc, scene);
    readRoots(doc, scene);
    // Needs the finished node tree, and must come before the meshes, since a skin without inverse
    // bind matrices inverts these world matrices.
    updateWorldMatrices(scene);
    Loader loader{doc, read, scene, {}, {}};
    loader.meshes();
    if (auto humanoid = vrmHumanoid(doc)) {
      VrmBoneNames names;
      for (const auto& [bone, node] : *humanoid) {
        // A bone whose node is no index or out of range stays in the map without a name, which
        // tells it apart from a bone the file never mentions.
        names[bone] = node && *node < scene.nodes.size()
                          ? std::optional<std::string>(scene.nodes[*node].name)
                          : std::nullopt;
      }
      scene.vrmBoneNames = std::move(names);
    }
  } catch (const nlohmann::json::exception& e) {
    // Every value is type-checked before use; this is a last line so that a missed check
    // still ends in a message rather than an unexplained failure.
    fail(std::string("GLB JSON holds an unexpected value (") + e.what() + ")");
  }
  // Moves the pointer and not the document, so the scene shares ownership of the parsed source it
  // was built from.
  scene.sourceGlb = std::move(chunks);
  return scene;
}

Scene loadGLB(const std::vector<std::uint8_t>& bytes) {
  return loadGLB(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------------------------
// Writing

std::vector<std::uint8_t> packGLB(const nlohmann::ordered_json& json,
                                  const std::vector<std::uint8_t>& bin) {
  std::string text;
  try {
    text = json.dump();
  } catch (const nlohmann::json::exception&) {
    // Strings built by code may hold bytes that are no UTF-8.
    fail("GLB JSON cannot be written: it holds text that is not UTF-8");
  }
  // The outer remainder turns a pad of 4 into 0: 13 bytes get 3 more and 12 get none.
  const std::size_t jsonPad = (4 - text.size() % 4) % 4;
  const std::size_t binPad = (4 - bin.size() % 4) % 4;
  const uint64_t jsonLength = uint64_t{text.size()} + jsonPad;
  const uint64_t binLength = uint64_t{bin.size()} + binPad;
  const uint64_t total = 12 + 8 + jsonLength + 8 + binLength;
  // The header stores the total in 32 bits, so the sum is made in 64 bits and compared before it
  // is narrowed.
  if (total > 0xFFFFFFFFu) fail("GLB file would be larger than 4 GiB");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  putU32(out, GLB_MAGIC);
  putU32(out, GLB_VERSION);
  putU32(out, static_cast<std::uint32_t>(total));
  // The stored length includes the padding, so readers see it as part of the chunk. That is why
  // JSON is padded with spaces, which a parser ignores, and why bin may read back with up to 3
  // extra zero bytes.
  putU32(out, static_cast<std::uint32_t>(jsonLength));
  putU32(out, CHUNK_JSON);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), jsonPad, 0x20);
  // The BIN chunk is written even when bin is empty, with length 0.
  putU32(out, static_cast<std::uint32_t>(binLength));
  putU32(out, CHUNK_BIN);
  out.insert(out.end(), bin.begin(), bin.end());
  out.insert(out.end(), binPad, 0);
  return out;
}

}  // namespace takeforge
