// COM-style base types shared by the library and its hosts: result values, GUIDs,
// IUnknown, the stream, lock-bytes and storage interfaces with their constants, BSTR and
// task memory. Objects handed out through these interfaces are not safe to share between
// threads unless their documentation says otherwise.
#ifndef DVSECDOC_COM_H_
#define DVSECDOC_COM_H_

#include <cstddef>
#include <cstdint>

#include "dvsecdoc/export.h"

// ---------------------------------------------------------------------------------------
// Scalar types

typedef int32_t HRESULT;
// The widths are fixed by <cstdint>, so ULONG and LONG stay at 32 bits even where the platform's
// own long has 64.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// An integer and not a bool: any nonzero value counts as true, so compare with 0 and not with 1.
typedef int32_t BOOL;
// UTF-16 code units on every platform. wchar_t has 32 bits on Linux, so L"" literals do not fit
// here and u"" literals do.
typedef char16_t WCHAR;
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// To the compiler this is the same type as LPOLESTR. A plain string passed as a BSTR therefore
// compiles, but it has no length prefix in front of it for SysStringLen or SysFreeString to work
// with.
typedef OLECHAR* BSTR;
// An array of element names that ends with a null pointer; it carries no count.
typedef OLECHAR** SNB;
typedef void* HGLOBAL;
typedef void* HMODULE;

// Holds only the 64-bit value, without the low and high halves of the Windows union. It is signed
// because a seek can move backwards.
struct LARGE_INTEGER {
  int64_t QuadPart;
};
struct ULARGE_INTEGER {
  uint64_t QuadPart;
};
// Counts 100-nanosecond steps since the start of 1601 (UTC), split into two halves. Join them as
// (high << 32) | low: high 1 and low 0 give 4294967296 steps, about 429 seconds. The struct is
// only 4-byte aligned, so do not cast its address to a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// ---------------------------------------------------------------------------------------
// Result values

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The sign bit alone decides. S_FALSE is 1 and so counts as success; code that must tell it from
// S_OK has to compare with S_OK.
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Keeps the 32 bits and changes only the type, which turns codes with the top bit set negative:
// 0x80004005 becomes -2147467259. The explicit cast is needed because such a value does not fit an
// int32_t.
inline constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
// Codes that begin with 0x8007 wrap a Win32 error in their low 16 bits: 5 here, and 0x57, which is
// 87, in E_INVALIDARG.
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);

// The storage codes share the prefix 0x8003, which keeps them distinct from general codes with the
// same low part: STG_E_ACCESSDENIED ends in 5 as E_ACCESSDENIED does, yet the two do not compare
// equal.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHResult(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = MakeHResult(0x80030003u);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHResult(0x80030004u);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDHANDLE = MakeHResult(0x80030006u);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHResult(0x80030008u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009u);
inline constexpr HRESULT STG_E_NOMOREFILES = MakeHResult(0x80030012u);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = MakeHResult(0x80030013u);
inline constexpr HRESULT STG_E_SEEKERROR = MakeHResult(0x80030019u);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);
inline constexpr HRESULT STG_E_SHAREVIOLATION = MakeHResult(0x80030020u);
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeHResult(0x80030021u);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHResult(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHResult(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070u);
inline constexpr HRESULT STG_E_PROPSETMISMATCHED = MakeHResult(0x800300F0u);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = MakeHResult(0x800300FAu);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHResult(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = MakeHResult(0x800300FCu);
inline constexpr HRESULT STG_E_UNKNOWN = MakeHResult(0x800300FDu);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = MakeHResult(0x800300FEu);
inline constexpr HRESULT STG_E_INVALIDFLAG = MakeHResult(0x800300FFu);
inline constexpr HRESULT STG_E_INUSE = MakeHResult(0x80030100u);
inline constexpr HRESULT STG_E_NOTCURRENT = MakeHResult(0x80030101u);
inline constexpr HRESULT STG_E_REVERTED = MakeHResult(0x80030102u);
inline constexpr HRESULT STG_E_CANTSAVE = MakeHResult(0x80030103u);
inline constexpr HRESULT STG_E_OLDFORMAT = MakeHResult(0x80030104u);
inline constexpr HRESULT STG_E_OLDDLL = MakeHResult(0x80030105u);
inline constexpr HRESULT STG_E_SHAREREQUIRED = MakeHResult(0x80030106u);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = MakeHResult(0x80030107u);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = MakeHResult(0x80030108u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = MakeHResult(0x80030109u);
inline constexpr HRESULT STG_E_BADBASEADDRESS = MakeHResult(0x80030110u);
inline constexpr HRESULT STG_E_INCOMPLETE = MakeHResult(0x80030201u);
inline constexpr HRESULT STG_E_TERMINATED = MakeHResult(0x80030202u);
// The one success code of this group: its top bit is clear, so SUCCEEDED accepts it although it is
// not S_OK.
inline constexpr HRESULT STG_S_CONVERTED = MakeHResult(0x00030200u);

// Download results of a stream opened on a URL.
inline constexpr HRESULT INET_E_CANNOT_CONNECT = MakeHResult(0x800C0004u);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = MakeHResult(0x800C0005u);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = MakeHResult(0x800C0006u);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = MakeHResult(0x800C0008u);

// ---------------------------------------------------------------------------------------
// GUIDs

struct GUID {
  // The first three members are integers in the host's byte order, while Data4 is plain bytes. On
  // a little-endian machine the raw 16 bytes therefore do not follow the order of the written
  // form.
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
// Aliases and not separate types, so the compiler does not notice a CLSID passed where an IID is
// meant.
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const GUID& REFGUID;

// Compares member by member, which also works in constant expressions, where memcmp could not be
// used.
inline constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// These identifiers are the standard COM values. QueryInterface callers name an interface by them,
// so a changed digit would make the two sides disagree about which interface is asked for.
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream = {
    0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
inline constexpr IID IID_IStream = {
    0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ILockBytes = {
    0x0000000a, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStorage = {
    0x0000000b, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumSTATSTG = {
    0x0000000d, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---------------------------------------------------------------------------------------
// Storage constants

inline constexpr DWORD STGM_DIRECT = 0x00000000;
// Modes are built by OR-ing one value from each group. STGM_DIRECT, STGM_READ and STGM_FAILIFTHERE
// are 0, so a test with & can never find them; they hold when the other values of their group are
// absent.
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
// Access is a number in the low two bits and not a set of flags: STGM_READWRITE & STGM_WRITE is 0.
// Mask with 3 and compare, or a read-write mode is taken for one without writing.
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
// Sharing is likewise one number, in bits 4 to 6. 0x30 contains both 0x20 and 0x10, so a plain &
// with STGM_SHARE_DENY_WRITE also matches this mode; mask with 0x70 and compare.
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

// Apart from the default of 0 these are single bits and may be combined.
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
// Asks Stat to leave the name out, which spares the allocation and leaves the caller no pwcsName
// to free.
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// <fcntl.h> with _GNU_SOURCE (g++'s default) defines LOCK_WRITE as a macro of its own; it is
// set aside around the lock type's constant so the header compiles after it.
#pragma push_macro("LOCK_WRITE")
#undef LOCK_WRITE
inline constexpr DWORD LOCK_WRITE = 1;
#pragma pop_macro("LOCK_WRITE")
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

// Flags of the global-memory blocks.
inline constexpr uint32_t GMEM_FIXED = 0x0000;
// The handle of a moveable block is not its address; the block has to be locked to get a pointer
// to its bytes.
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Describes one element, as filled in by Stat or by IEnumSTATSTG::Next. With an array from Next,
// each entry's name has to be freed separately.
struct STATSTG {
  LPOLESTR pwcsName;  // task memory owned by the caller of Stat, or null
  DWORD type;
  ULARGE_INTEGER cbSize;
  // The order here is modified, created, accessed; SetElementTimes takes created, accessed,
  // modified.
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  // A combination of the LOCK_ bits above; 0 means that region locking is not supported.
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

// ---------------------------------------------------------------------------------------
// Interfaces. Methods follow the standard order of each interface; every object counts
// its own references and deletes itself when the count reaches zero. The lines say what
// each method does for the host's objects and the library's alike; failures are HRESULTs,
// the STG_E_ values above among them.

class IUnknown {
 public:
  // Sets *ppv to this object's face for riid with a new reference and S_OK; else null
  // and E_NOINTERFACE.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  // Takes one more reference; returns the new count.
  virtual ULONG AddRef() = 0;
  // Drops one reference, deleting the object at zero; returns the new count.
  virtual ULONG Release() = 0;

 protected:
  // Protected, so that delete on an interface pointer does not compile and Release stays the way
  // to end an object. It is not virtual because a virtual destructor would add entries to the
  // method table and shift the methods of derived interfaces.
  ~IUnknown() = default;
};

class ISequentialStream : public IUnknown {
 public:
  // Reads up to cb bytes from the position into pv and moves past them; *pcbRead (may be
  // null) gets the count, fewer than cb (still S_OK) at the end.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  // Writes cb bytes from pv at the position, growing the stream as needed, and moves past
  // them; *pcbWritten (may be null) gets the count.
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  // Moves the position by dlibMove from STREAM_SEEK_SET, _CUR or _END; *plibNewPosition
  // (may be null) gets the new position.
  virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                       ULARGE_INTEGER* plibNewPosition) = 0;
  // Cuts or extends the stream to libNewSize bytes.
  virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
  // Copies up to cb bytes from this position to pstm's position, moving both; *pcbRead
  // and *pcbWritten (may be null) get the counts.
  virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                         ULARGE_INTEGER* pcbWritten) = 0;
  // Makes the written bytes durable as far as the object can (STGC_ flags).
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  // Drops the changes since the last Commit where the object keeps any; the library's
  // streams keep none (S_OK, or E_NOTIMPL from a stream on a file).
  virtual HRESULT Revert() = 0;
  // Lock and unlock a byte range (LOCK_ type); the library does not lock ranges and its
  // streams answer S_OK, STG_E_INVALIDFUNCTION or E_NOTIMPL.
  virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                               DWORD dwLockType) = 0;
  // Fills *pstatstg with the size and, where the object has them, the type and a name in
  // task memory that the caller frees (none under STATFLAG_NONAME).
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  // A second stream on the same bytes with its own position (E_NOTIMPL from a stream on a
  // file).
  virtual HRESULT Clone(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};

class ILockBytes : public IUnknown {
 public:
  // Reads up to cb bytes at ulOffset into pv; *pcbRead (may be null) gets the count, fewer
  // than cb (still S_OK) at the end.
  virtual HRESULT ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
  // Writes cb bytes from pv at ulOffset, growing the bytes as needed; *pcbWritten (may be
  // null) gets the count.
  virtual HRESULT WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb,
                          ULONG* pcbWritten) = 0;
  // Makes the written bytes durable as far as the object can.
  virtual HRESULT Flush() = 0;
  // Cuts or extends the bytes to cb.
  virtual HRESULT SetSize(ULARGE_INTEGER cb) = 0;
  // Lock and unlock a byte range, as for IStream.
  virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                               DWORD dwLockType) = 0;
  // Fills *pstatstg as IStream::Stat does.
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

 protected:
  ~ILockBytes() = default;
};

class IEnumSTATSTG : public IUnknown {
 public:
  // Fills up to celt records of the next elements (names in task memory, freed by the
  // caller); *pceltFetched gets the count; S_FALSE when fewer than celt remained.
  virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
  // Passes over celt elements; S_FALSE when fewer remained.
  virtual HRESULT Skip(ULONG celt) = 0;
  // Starts the enumeration again from the first element.
  virtual HRESULT Reset() = 0;
  // A second enumerator at the same place.
  virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;

 protected:
  ~IEnumSTATSTG() = default;
};

class IStorage : public IUnknown {
 public:
  // Makes the stream pwcsName in this storage (STGM_CREATE replaces one that exists) and
  // opens it into *ppstm.
  virtual HRESULT CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                               DWORD reserved2, IStream** ppstm) = 0;
  // Opens the existing stream pwcsName into *ppstm; STG_E_FILENOTFOUND when absent.
  virtual HRESULT OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode,
                             DWORD reserved2, IStream** ppstm) = 0;
  // Makes the sub-storage pwcsName (STGM_CREATE replaces one that exists) and opens it into
  // *ppstg.
  virtual HRESULT CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                                DWORD reserved2, IStorage** ppstg) = 0;
  // Opens the existing sub-storage pwcsName into *ppstg; STG_E_FILENOTFOUND when absent.
  virtual HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                              SNB snbExclude, DWORD reserved, IStorage** ppstg) = 0;
  // Copies every element into pstgDest, except the interfaces in rgiidExclude (IID_IStream,
  // IID_IStorage) and the names in snbExclude.
  virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                         IStorage* pstgDest) = 0;
  // Moves or copies one element to another storage; the library's storages answer
  // E_NOTIMPL.
  virtual HRESULT MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest,
                                const OLECHAR* pwcsNewName, DWORD grfFlags) = 0;
  // Writes the changes of a transacted storage out (a root storage to its file or bytes).
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  // Drops the changes made since the last Commit of a transacted storage.
  virtual HRESULT Revert() = 0;
  // A new enumerator of this storage's elements into *ppenum.
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                               IEnumSTATSTG** ppenum) = 0;
  // Removes the stream or storage pwcsName with all it holds.
  virtual HRESULT DestroyElement(const OLECHAR* pwcsName) = 0;
  // Gives the element pwcsOldName the name pwcsNewName.
  virtual HRESULT RenameElement(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) = 0;
  // Sets the creation and modification times of the element pwcsName (null: this storage);
  // a null time leaves its time, and the access time is not kept.
  virtual HRESULT SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime,
                                  const FILETIME* patime, const FILETIME* pmtime) = 0;
  // Records clsid as the storage's class.
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  // Sets the state bits under grfMask.
  virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
  // Fills *pstatstg for this storage, as IStream::Stat does.
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

 protected:
  ~IStorage() = default;
};

// ---------------------------------------------------------------------------------------
// BSTR and task memory. A BSTR is UTF-16 text preceded by its byte length (uint32) and
// followed by a NUL; every BSTR and task-memory block the library hands out is freed by
// its receiver with these functions.

// Returns a new BSTR holding a copy of the NUL-terminated text, or null for a null text or
// when memory runs out.
DV_API BSTR SysAllocString(const OLECHAR* psz);
// Returns a new BSTR of len characters copied from pch (left zeroed when pch is null), or
// null when memory runs out.
DV_API BSTR SysAllocStringLen(const OLECHAR* pch, uint32_t len);
// Returns the length in characters of a BSTR; 0 for null.
DV_API uint32_t SysStringLen(BSTR bstr);
// Returns the length in bytes of a BSTR; 0 for null.
DV_API uint32_t SysStringByteLen(BSTR bstr);
// Frees a BSTR; null is ignored.
DV_API void SysFreeString(BSTR bstr);

// COM task memory: blocks the library hands to callers (names in STATSTG, for one).
// A new block of cb bytes (at least one), or null when memory runs out.
DV_API void* CoTaskMemAlloc(size_t cb);
// The block pv (null: a new one) resized to cb bytes, or null with pv kept.
DV_API void* CoTaskMemRealloc(void* pv, size_t cb);
// Frees a block; null is ignored.
DV_API void CoTaskMemFree(void* pv);

#endif  // DVSECDOC_COM_H_
