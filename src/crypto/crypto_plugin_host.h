// The crypto plug-in host: loads the plug-ins named in cfgs/cryptoplugins.cfg once per
// process, binds cipher objects of a kind and drives them over buffers and streams. The
// process-wide lists have no lock: callers serialise their use.
#ifndef DVSECDOC_CRYPTO_CRYPTO_PLUGIN_HOST_H_
#define DVSECDOC_CRYPTO_CRYPTO_PLUGIN_HOST_H_

#include <memory>
#include <string>
#include <vector>

#include "crypto/block_cipher.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/crypto_plugin.h"

namespace xfc {

// Shared holder of one loaded library: the last owner to let it go drops the library's
// reference. Its code stays mapped until the process has ended (DynLoadLibrary).
class XSuite6DynLib {
 public:
  // Loads the file at `path` (never searched on the loader's path); null on failure.
  static std::shared_ptr<XSuite6DynLib> Load(const std::string& path);
  explicit XSuite6DynLib(void* module) : module_(module) {}
  ~XSuite6DynLib();
  XSuite6DynLib(const XSuite6DynLib&) = delete;
  XSuite6DynLib& operator=(const XSuite6DynLib&) = delete;
  // The address of an exported name, or null.
  void* Symbol(const char* name) const;

 private:
  void* module_;
};

}  // namespace xfc

// The accepted factories in file order, loaded on the first call. Later calls return the
// list as it stands, also when the first found nothing. The factories stay owned by their
// libraries, which stay loaded until the process has ended: the lists are never destroyed,
// so no library is unloaded at exit.
const std::vector<IDVCryptoInterfaceFactory*>& GetCryptoInterfaceFactories();

// The plug-in file of a "dllpath" under `folder` (which ends in "/"): backslashes become
// slashes and ".so" is appended unless the text is longer than three characters and
// already ends with ".so" in any letter case. Empty for a text that is not UTF-8, holds a
// NUL, has a ".." component, or makes a path longer than PATH_MAX. The loader also refuses
// a file whose symbolic links lead out of the folder.
std::string CryptoPluginPath(const std::string& folder, const std::string& dllpath);
// Test hook: the folder (ending in "/") that holds cfgs/cryptoplugins.cfg and the plug-ins
// in place of the library's own folder. Must be called before the first load.
void SetCryptoPluginFolderForTesting(const std::string& folder);

// One bound cipher object. Unbound until Bind; destroying a bound holder hands the object
// back to the factory that created it, exactly once.
class XSecDocOfDVCryptoInterface {
 public:
  XSecDocOfDVCryptoInterface() = default;
  virtual ~XSecDocOfDVCryptoInterface();
  XSecDocOfDVCryptoInterface(const XSecDocOfDVCryptoInterface&) = delete;
  XSecDocOfDVCryptoInterface& operator=(const XSecDocOfDVCryptoInterface&) = delete;

  // Creates an object of `kind` from the first factory that supports it (no other factory
  // is asked), then sends SetMode(mode) and SetUsage(usage). False when no factory
  // supports the kind, Create gives null or an object that is already owned, a Control
  // fails, or the holder was bound before.
  bool Bind(int kind, int mode, int usage);
  // Encrypt (or Decrypt), then CryptBufferWithInterface. False when unbound or on failure.
  bool EncryptBuffer(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);
  bool DecryptBuffer(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);

  int kind() const { return kind_; }
  IDVCryptoInterface* cryptoInterface() const { return cryptoInterface_; }

 private:
  int kind_ = -1;
  IDVCryptoInterface* cryptoInterface_ = nullptr;
};

// Control calls with no value, an integer value or a copy of some bytes.
bool CryptoControl(IDVCryptoInterface* object, CryptoControlId id);
bool CryptoControlInteger(IDVCryptoInterface* object, CryptoControlId id, int value);
bool CryptoControlBytes(IDVCryptoInterface* object, CryptoControlId id, const Bytes& bytes);

// SetKey, SetIv, one Update over the whole input and Final; `output` becomes the bytes of
// both steps. False at the first call that answers false (output untouched).
bool CryptBufferWithInterface(IDVCryptoInterface* object, const Bytes& key, const Bytes& iv,
                              const Bytes& input, Bytes* output);
// Feeds the source from its current position in blocks of at most 4096 bytes and writes
// the output from its start, then sets the output's size to the end written and commits.
// False when the source size cannot be read or is not its byte count, a read, write or
// seek fails, or the plug-in answers false; what was written before stays.
bool CryptStreamWithInterface(IDVCryptoInterface* object, IStream* source, IStream* output);

#endif  // DVSECDOC_CRYPTO_CRYPTO_PLUGIN_HOST_H_
