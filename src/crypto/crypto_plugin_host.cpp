#include "crypto/crypto_plugin_host.h"

#include <json/json.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <new>

#include "crypto/key_derivation.h"
#include "crypto/stream_io.h"
#include "foundation/conversions.h"
#include "foundation/dyn_library.h"
#include "foundation/system_info.h"

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;
constexpr size_t kStreamBlock = 4096;
constexpr char kFactoryExport[] = "CryptoInterfaceFatoryInstance";

// An accepted factory lives in its library's code and data, so modules keeps a reference to that
// library; without it the library would unload and leave the pointers in factories dangling. An
// entry in owners lasts as long as the holder bound to that object.
struct PluginTables {
  bool load_pending = true;  // the once-flag, cleared by the first loading attempt
  std::string folder_override;
  std::vector<IDVCryptoInterfaceFactory*> factories;                 // CryptoInterfaceFactories
  std::vector<std::shared_ptr<xfc::XSuite6DynLib>> modules;          // CryptoPluginModules
  std::map<IDVCryptoInterface*, IDVCryptoInterfaceFactory*> owners;  // CryptoInterfaceOwners
};

PluginTables& Tables() {
  // Never destroyed: a plug-in's own threads may still run in its code while the process
  // exits, so its library must not be unloaded by a static destructor.
  static NoDestructor<PluginTables> tables;
  return *tables;
}

// Plug-ins are outside code: an exception they throw ends the call with a failure.
template <typename Call>
bool Guarded(Call call) {
  try {
    return call();
  } catch (...) {
    return false;
  }
}

Json::Value ReadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::Value();
  // The buffer is one byte larger than the limit, so an oversized file shows itself: 1048577 bytes
  // read means too long, while a file of exactly 1048576 bytes is still parsed. A null value comes
  // back for each failure, and LoadPlugins rejects it because it is not an array.
  std::string text(kMaxConfigBytes + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  const size_t got = static_cast<size_t>(in.gcount());
  if (got > kMaxConfigBytes) return Json::Value();
  text.resize(got);
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // JsonCpp answers false for bad syntax but throws when the nesting goes too deep, so both
  // outcomes have to be caught.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
      return Json::Value();
  } catch (const std::exception&) {
    return Json::Value();
  }
  return root;
}

bool EndsWithSo(const std::string& text) {
  if (text.size() <= 3) return false;
  const std::string tail = text.substr(text.size() - 3);
  return tail[0] == '.' && (tail[1] == 's' || tail[1] == 'S') && (tail[2] == 'o' || tail[2] == 'O');
}

// Whether a "/"-separated path has a ".." component, which would lead out of the folder.
bool HasParentComponent(const std::string& path) {
  // Compares whole components, not substrings: in "a/../b" the second component starts at 2 and
  // ends at 4, so its length of 2 and its text match, while "..a" has length 3 and passes.
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const size_t length = (end == std::string::npos ? path.size() : end) - start;
    if (length == 2 && path.compare(start, 2, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The file that `path` names with every symbolic link resolved, when it lies inside
// `folder`; empty otherwise (missing, or a link that leads out of the folder).
std::string ResolveInsideFolder(const std::string& folder, const std::string& path) {
  char resolved_folder[PATH_MAX];
  char resolved_path[PATH_MAX];
  if (!realpath(folder.c_str(), resolved_folder) || !realpath(path.c_str(), resolved_path)) {
    return std::string();
  }
  std::string prefix = resolved_folder;
  // The closing slash makes the prefix test stop at a folder boundary: without it "/opt/app" would
  // also accept "/opt/app2/x.so". A folder that resolves to "/" already has its slash.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  const std::string file = resolved_path;
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) {
    return std::string();
  }
  return file;
}

// Loads one configured plug-in; accepted factories join the tables.
void LoadPlugin(PluginTables* tables, const std::string& folder, const std::string& identify,
                const std::string& dllpath) {
  // CryptoPluginPath answers a refused text with an empty path, which realpath cannot resolve, so
  // both kinds of refusal end at the one check below.
  const std::string path = ResolveInsideFolder(folder, CryptoPluginPath(folder, dllpath));
  if (path.empty()) return;
  std::shared_ptr<xfc::XSuite6DynLib> module = xfc::XSuite6DynLib::Load(path);
  if (!module) return;
  auto instance =
      reinterpret_cast<CryptoInterfaceFatoryInstanceFunction>(module->Symbol(kFactoryExport));
  if (!instance) return;
  IDVCryptoInterfaceFactory* factory = nullptr;
  std::string reported;
  const bool ok = Guarded([&] {
    factory = instance();
    if (!factory) return false;
    // The text is copied while the call is still guarded, and a null answer becomes an empty
    // string because std::string cannot be built from null.
    const char* text = factory->GetIdentify();
    reported = text ? text : "";
    return true;
  });
  // The configured text must be a prefix of the reported one: "Abc" accepts a plug-in that reports
  // "Abc 2", but "Abc 2" rejects one that reports "Abc". After a rejection the local module is the
  // last reference, so the library unloads on return.
  if (!ok || reported.compare(0, identify.size(), identify) != 0) return;
  if (reported.size() < identify.size()) return;
  tables->factories.push_back(factory);
  tables->modules.push_back(std::move(module));
}

void LoadPlugins(PluginTables* tables) {
  const std::string folder =
      tables->folder_override.empty() ? GetCurrentModuleDirUtf8() : tables->folder_override;
  if (folder.empty()) return;
  const Json::Value root = ReadConfig(folder + "cfgs/cryptoplugins.cfg");
  if (!root.isArray()) return;
  for (const Json::Value& entry : root) {
    // A malformed entry is skipped by itself; the entries after it still load.
    if (!entry.isObject()) continue;
    static constexpr char kIdentify[] = "identify";
    static constexpr char kDllpath[] = "dllpath";
    const Json::Value* identify = entry.find(kIdentify, kIdentify + sizeof(kIdentify) - 1);
    const Json::Value* dllpath = entry.find(kDllpath, kDllpath + sizeof(kDllpath) - 1);
    if (!identify || !identify->isString() || !dllpath || !dllpath->isString()) continue;
    LoadPlugin(tables, folder, identify->asString(), dllpath->asString());
  }
}

// Second half of Update and Final: ok and count are what the step answered, and the output is
// fetched into a buffer of exactly that size. With a count of 0 GetOutput is not called and out
// keeps its old content, so callers pass an empty buffer.
bool RunStep(IDVCryptoInterface* object, bool ok, int count, Bytes* out) {
  if (!ok || count < 0) return false;
  if (count == 0) return true;
  try {
    out->resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return Guarded([&] { return object->GetOutput(out->data()); });
}

bool UpdateStep(IDVCryptoInterface* object, const uint8_t* in, size_t size, Bytes* out) {
  // The plug-in interface takes an int length, so a larger size is refused before the cast could
  // turn it negative.
  if (size > static_cast<size_t>(INT_MAX)) return false;
  int count = 0;
  const bool ok = Guarded([&] { return object->Update(in, static_cast<int>(size), &count); });
  return RunStep(object, ok, count, out);
}

bool FinalStep(IDVCryptoInterface* object, Bytes* out) {
  int count = 0;
  const bool ok = Guarded([&] { return object->Final(&count); });
  return RunStep(object, ok, count, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Libraries and factories

namespace xfc {

std::shared_ptr<XSuite6DynLib> XSuite6DynLib::Load(const std::string& path) {
  const std::u16string wide = Utf8ToWide(path);
  void* module = DynLoadLibrary(wide.c_str());
  if (!module) return nullptr;
  try {
    return std::make_shared<XSuite6DynLib>(module);
  } catch (const std::bad_alloc&) {
    DynFreeLibrary(module);
    return nullptr;
  }
}

XSuite6DynLib::~XSuite6DynLib() { DynFreeLibrary(module_); }

void* XSuite6DynLib::Symbol(const char* name) const { return DynGetProcAddress(module_, name); }

}  // namespace xfc

std::string CryptoPluginPath(const std::string& folder, const std::string& dllpath) {
  // The path later goes to realpath as a C string, which would end at an embedded NUL and name a
  // different file than the one checked here.
  if (dllpath.find('\0') != std::string::npos) return std::string();
  if (!dllpath.empty() && Utf8ToWide(dllpath).empty()) return std::string();
  std::string relative = dllpath;
  // Backslashes are converted before the component check, so that "..\x" is seen as a parent step
  // too.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (HasParentComponent(relative)) return std::string();
  if (!EndsWithSo(relative)) relative += ".so";
  std::string path = folder + relative;
  if (path.size() >= PATH_MAX) return std::string();
  return path;
}

void SetCryptoPluginFolderForTesting(const std::string& folder) {
  Tables().folder_override = folder;
}

const std::vector<IDVCryptoInterfaceFactory*>& GetCryptoInterfaceFactories() {
  PluginTables& tables = Tables();
  if (tables.load_pending) {
    // Cleared before loading starts, so a failed attempt is not repeated and a plug-in that calls
    // back in here gets the current list instead of a second load.
    tables.load_pending = false;
    try {
      LoadPlugins(&tables);
    } catch (const std::exception&) {
      // What was accepted before the failure stays; the rest is absent.
    }
  }
  return tables.factories;
}

// ---------------------------------------------------------------------------------------
// Control helpers

bool CryptoControl(IDVCryptoInterface* object, CryptoControlId id) {
  return object && Guarded([&] { return object->Control(static_cast<int>(id), nullptr); });
}

bool CryptoControlInteger(IDVCryptoInterface* object, CryptoControlId id, int value) {
  if (!object) return false;
  return Guarded([&] {
    CryptoControlValue control;
    control.tag = CryptoControlValue::kInteger;
    control.integer = value;
    return object->Control(static_cast<int>(id), &control);
  });
}

bool CryptoControlBytes(IDVCryptoInterface* object, CryptoControlId id, const Bytes& bytes) {
  if (!object) return false;
  CryptoControlValue control;
  control.tag = CryptoControlValue::kBytes;
  // The copy is a key or an IV: wiped whatever the plug-in left in it.
  const ScopedWipe<std::vector<uint8_t>> wipe(&control.bytes);
  return Guarded([&] {
    control.bytes = bytes;
    return object->Control(static_cast<int>(id), &control);
  });
}

// ---------------------------------------------------------------------------------------
// Holder

XSecDocOfDVCryptoInterface::~XSecDocOfDVCryptoInterface() {
  // An unbound holder has nothing to return. The entry is erased before Destroy runs, so the
  // object's address is free again if the factory later hands out a new object at the same place.
  if (!cryptoInterface_) return;
  auto& owners = Tables().owners;
  auto found = owners.find(cryptoInterface_);
  if (found == owners.end()) return;
  IDVCryptoInterfaceFactory* factory = found->second;
  owners.erase(found);
  IDVCryptoInterface* object = cryptoInterface_;
  Guarded([&] {
    factory->Destroy(object);
    return true;
  });
}

bool XSecDocOfDVCryptoInterface::Bind(int kind, int mode, int usage) {
  if (cryptoInterface_) return false;
  kind_ = kind;
  IDVCryptoInterfaceFactory* chosen = nullptr;
  for (IDVCryptoInterfaceFactory* factory : GetCryptoInterfaceFactories()) {
    // A factory that throws here counts as not supporting the kind, and the search goes on with
    // the next one.
    if (Guarded([&] { return factory->Supports(kind); })) {
      chosen = factory;
      break;
    }
  }
  if (!chosen) return false;
  IDVCryptoInterface* object = nullptr;
  Guarded([&] { return (object = chosen->Create(kind)) != nullptr; });
  if (!object) return false;
  auto& owners = Tables().owners;
  // An object that a live holder already owns would be destroyed twice.
  if (owners.count(object) != 0) return false;
  try {
    // The owner is recorded before the holder takes the pointer, because the destructor finds the
    // factory through this entry. If the entry cannot be stored, the object goes straight back to
    // its factory.
    owners.emplace(object, chosen);
  } catch (const std::bad_alloc&) {
    Guarded([&] {
      chosen->Destroy(object);
      return true;
    });
    return false;
  }
  cryptoInterface_ = object;
  // When a Control fails the object stays bound: the destructor still returns it, and a second
  // Bind on this holder is refused.
  return CryptoControlInteger(object, CryptoControlId::SetMode, mode) &&
         CryptoControlInteger(object, CryptoControlId::SetUsage, usage);
}

bool XSecDocOfDVCryptoInterface::EncryptBuffer(const Bytes& key, const Bytes& iv,
                                               const Bytes& input, Bytes* output) {
  return cryptoInterface_ && CryptoControl(cryptoInterface_, CryptoControlId::Encrypt) &&
         CryptBufferWithInterface(cryptoInterface_, key, iv, input, output);
}

bool XSecDocOfDVCryptoInterface::DecryptBuffer(const Bytes& key, const Bytes& iv,
                                               const Bytes& input, Bytes* output) {
  return cryptoInterface_ && CryptoControl(cryptoInterface_, CryptoControlId::Decrypt) &&
         CryptBufferWithInterface(cryptoInterface_, key, iv, input, output);
}

// ---------------------------------------------------------------------------------------
// Data runs

bool CryptBufferWithInterface(IDVCryptoInterface* object, const Bytes& key, const Bytes& iv,
                              const Bytes& input, Bytes* output) {
  if (!object || !CryptoControlBytes(object, CryptoControlId::SetKey, key) ||
      !CryptoControlBytes(object, CryptoControlId::SetIv, iv)) {
    return false;
  }
  // Both results gather in local buffers and reach output by a swap at the very end, so a failure
  // leaves output as it was and input and output may be the same vector.
  Bytes first, second;
  if (!UpdateStep(object, input.data(), input.size(), &first) || !FinalStep(object, &second)) {
    return false;
  }
  try {
    first.insert(first.end(), second.begin(), second.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  output->swap(first);
  return true;
}

// Sends no Control calls, so the caller must have set mode, direction, key and IV on the object
// beforehand. A source of 10000 bytes goes through as blocks of 4096, 4096 and 1808 bytes.
bool CryptStreamWithInterface(IDVCryptoInterface* object, IStream* source, IStream* output) {
  uint64_t remaining = 0;
  if (!object || !StreamStatSize(source, &remaining) || !StreamSeekStart(output)) return false;
  Bytes in(kStreamBlock), out;
  while (remaining > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, kStreamBlock));
    if (!StreamReadBytes(source, in.data(), n)) return false;
    // A step that announces no bytes leaves out alone; without the clear, the previous block's
    // output would be written a second time.
    out.clear();
    if (!UpdateStep(object, in.data(), n, &out)) return false;
    if (!out.empty() && !StreamWriteBytes(output, out.data(), out.size())) return false;
    remaining -= n;
  }
  // A source that holds more than its Stat said would lose the rest without a word.
  if (!StreamAtEnd(source)) return false;
  out.clear();
  if (!FinalStep(object, &out)) return false;
  if (!out.empty() && !StreamWriteBytes(output, out.data(), out.size())) return false;
  // Bytes of an older, longer output would otherwise trail the new content.
  if (!StreamTruncateHere(output)) return false;
  output->Commit(STGC_DEFAULT);
  return true;
}
