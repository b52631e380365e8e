// The container model of a protected document, for hosts that work with it directly: the
// container core (IXSecurityDocument), its transforms (IXTransform), the document's rights
// (IXRights) and one principal's right (IXUserRight), with their interface identifiers.
//
// All four are COM-style objects: QueryInterface answers the object's own identifier and
// IID_IUnknown only (anything else sets the out pointer to null and answers E_NOINTERFACE);
// reference counts are plain integers and Release deletes the object at zero and returns
// the new count. None of these objects may be used by several threads at once.
//
// Texts are UTF-16. A `const char16_t*` result points into the object and stays valid until
// that property changes or the object is destroyed. A BSTR out-parameter receives a new
// BSTR that the caller frees with SysFreeString. Interface out-parameters receive a new
// reference that the caller releases, unless a method says otherwise.
#ifndef DVSECDOC_CONTAINER_H_
#define DVSECDOC_CONTAINER_H_

#include <cstdint>

#include "dvsecdoc/com.h"
#include "dvsecdoc/export.h"

// {7C21781A-E850-475A-993F-991BD49C19FF}
DV_API extern const IID IID_IXSecurityDocument;
// {E0EC6065-D37B-4C07-AAD0-1494CEF2D746}
DV_API extern const IID IID_IXTransform;
// {0ABD466D-75A1-48E8-A3D5-15077C8B4492}
DV_API extern const IID IID_IXRights;
// {BB3FA7AA-678D-4C7B-A17A-04A069C67EEB}
DV_API extern const IID IID_IXUserRight;

class DVRights;

// One transform of a container with the parts stored for it. A text setter given null
// empties the text, otherwise copies it.
class IXTransform : public IUnknown {
 public:
  // The type of the transform's map entry (0 when made, 1 for the online transform).
  virtual uint32_t GetType() = 0;
  virtual void SetType(uint32_t type) = 0;
  // The version pair of the map entry (2.2 when made, 1.0 for the online transform).
  virtual uint16_t GetVersionMajor() = 0;
  virtual void SetVersionMajor(uint16_t major) = 0;
  virtual uint16_t GetVersionMinor() = 0;
  virtual void SetVersionMinor(uint16_t minor) = 0;
  // The name, a GUID text, under which the core made the transform; renaming it later does
  // not change what the core's look-ups by name find.
  virtual const char16_t* GetName() = 0;
  virtual void SetName(const char16_t* name) = 0;
  // The display name ("Nimb Security Document" for the online transform).
  virtual const char16_t* GetDisplayName() = 0;
  virtual void SetDisplayName(const char16_t* name) = 0;
  // The value of the map entry (0 when made, 1 for the online transform).
  virtual uint32_t GetValue() = 0;
  virtual void SetValue(uint32_t value) = 0;
  // The name of the transform's storage under "TransformInfo" ("NimbSecurityInfo").
  virtual const char16_t* GetStorageName() = 0;
  virtual void SetStorageName(const char16_t* name) = 0;

  // Part getters: E_FAIL when the part is absent, E_INVALIDARG for a null out; else the
  // part with a new reference and S_OK.
  // Part setters ask `part` for IStream (IStorage for the outward information); the answer,
  // null when the interface is not offered, replaces the held part. S_OK when a part is
  // held afterwards, else E_FAIL. A null `part` answers E_FAIL and keeps the held part for
  // the security ticket, encryption information and outward information, and drops the
  // held part for the offline and golden-key tickets.
  virtual HRESULT GetSecurityTicket(IStream** out) = 0;
  virtual HRESULT SetSecurityTicket(IUnknown* part) = 0;
  virtual HRESULT GetEncryptionInfo(IStream** out) = 0;
  virtual HRESULT SetEncryptionInfo(IUnknown* part) = 0;
  virtual HRESULT GetOutwardInfo(IStorage** out) = 0;
  virtual HRESULT SetOutwardInfo(IUnknown* part) = 0;
  // These two ask the held object for IStream into out and answer its result.
  virtual HRESULT GetOfflineTicket(IStream** out) = 0;
  virtual HRESULT SetOfflineTicket(IUnknown* part) = 0;
  virtual HRESULT GetGoldenKeyTicket(IStream** out) = 0;
  virtual HRESULT SetGoldenKeyTicket(IUnknown* part) = 0;
  // Drops the security ticket, outward information, offline and golden-key tickets; the
  // encryption information stays. S_OK.
  virtual HRESULT ClearTickets() = 0;

 protected:
  ~IXTransform() = default;
};

// The right of one principal: a mask of rights bits, the principal's id and type, three
// free texts and four limits (-1: no limit).
class IXUserRight : public IUnknown {
 public:
  // Free text 1, only stored by the library (copied by Clone).
  virtual const char16_t* GetText1() = 0;
  // Copies the text into free text 1; S_OK, E_OUTOFMEMORY when it cannot be copied.
  virtual HRESULT SetText1(const char16_t* text) = 0;
  // The principal's 64-bit id as decimal text.
  virtual const char16_t* GetPrincipalId() = 0;
  // Copies the id text; the right's key in its set stays the one it was added under.
  virtual void SetPrincipalId(const char16_t* id) = 0;
  // The rights bits, as in tagDVDocumentPermission (dvsecdoc/permissions.h).
  virtual int32_t GetMask() = 0;
  // Stores the mask and tells the set the right belongs to (if any). S_OK.
  virtual HRESULT SetMask(int32_t mask) = 0;
  // Free text 2, as free text 1.
  virtual const char16_t* GetText2() = 0;
  virtual HRESULT SetText2(const char16_t* text) = 0;
  // The kind of principal (1 when made); SetPrincipalType stores any value, S_OK.
  virtual int32_t GetPrincipalType() = 0;
  virtual HRESULT SetPrincipalType(int32_t type) = 0;
  virtual HRESULT Reserved13(void* unused) = 0;  // E_NOTIMPL
  virtual int32_t Reserved14() = 0;              // 0
  // A copy (id, mask, type, texts, limits, the same set) with a new reference;
  // E_INVALIDARG for a null out.
  virtual HRESULT Clone(IXUserRight** out) = 0;
  // Free text 3, as free text 1.
  virtual const char16_t* GetText3() = 0;
  virtual HRESULT SetText3(const char16_t* text) = 0;
  // Stores the four limits. S_OK.
  virtual HRESULT SetLimits(int64_t limit1, int64_t limit2, int64_t limit3, int64_t limit4) = 0;
  // Each out may be null and is then skipped. S_OK.
  virtual HRESULT GetLimits(int64_t* limit1, int64_t* limit2, int64_t* limit3, int64_t* limit4) = 0;
  virtual int32_t HasLimits() = 0;  // 0 when all four limits are -1, else 1
  // The set the right reports mask changes to; no reference is taken. S_OK.
  virtual HRESULT SetOwner(DVRights* owner) = 0;

 protected:
  ~IXUserRight() = default;
};

// The rights of a document: entries keyed by principal id text followed by the principal
// type in decimal ("1234" of type 1 is "12341"), plus the signed-in user's own right.
// A null principal id counts as the empty text.
class IXRights : public IUnknown {
 public:
  // Adds an entry; E_FAIL (set unchanged, out given the present entry) when the key exists.
  virtual HRESULT AddUserRight(const char16_t* id, int32_t type, int32_t mask,
                               IXUserRight** out) = 0;
  // ORs `mask` into the entry of that key, adding the entry when absent; marks the set
  // dirty (bit 0) when anything changed. S_OK, or the failure of adding.
  virtual HRESULT SetUserRight(const char16_t* id, int32_t type, int32_t mask,
                               IXUserRight** out) = 0;
  // S_OK and dirty bit 0 set; E_FAIL when there is no such entry.
  virtual HRESULT RemoveUserRight(const char16_t* id, int32_t type) = 0;
  // Drops every entry and the own right; value 0, dirty 1. S_OK.
  virtual HRESULT Clear() = 0;
  // E_FAIL for a null out or an absent key (out untouched).
  virtual HRESULT GetUserRight(const char16_t* id, int32_t type, IXUserRight** out) = 0;
  virtual HRESULT GetCount(int32_t* out) = 0;  // E_INVALIDARG for a null out
  // Entry at `index` in key order: E_INVALIDARG below 0 or above the count, E_FAIL at the
  // count (or for a null out).
  virtual HRESULT GetUserRightAt(int32_t index, IXUserRight** out) = 0;
  // Replaces the own right with a new entry; out (when given) receives it. S_OK.
  virtual HRESULT SetMyRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) = 0;
  virtual HRESULT GetMyRight(IXUserRight** out) = 0;  // E_FAIL when none or out is null
  // A copy of the entries (with their texts), the own right and the value; dirty 0.
  // E_INVALIDARG for a null out.
  virtual HRESULT Clone(IXRights** out) = 0;
  // Replaces this set by a copy of `other`'s value, own right and entries with a mask or of
  // principal type 5; entries of `other` without either are removed from `other`. Dirty
  // becomes 1 | other's dirty and other's dirty 0. E_INVALIDARG when `other` is null or not
  // made by this library; merging a set into itself changes nothing. S_OK.
  virtual HRESULT MergeFrom(IXRights* other) = 0;
  virtual HRESULT OnMerged() = 0;                                // hook; S_OK
  virtual HRESULT OnUserRightChanged(IXUserRight* changed) = 0;  // hook; S_OK
  // A free integer of the set, only stored (copied by Clone and MergeFrom); SetValue: S_OK.
  virtual int32_t GetValue() = 0;
  virtual HRESULT SetValue(int32_t value) = 0;
  // The change flags (bit 0: the entries changed); SetDirty stores any value, S_OK.
  virtual int32_t GetDirty() = 0;
  virtual HRESULT SetDirty(int32_t dirty) = 0;
  // 1 when the own right exists and holds at least one of `bits`, else 0.
  virtual int32_t CheckMyRight(int32_t bits) = 0;

 protected:
  ~IXRights() = default;
};

// The in-memory model of one protected container: its version pair, transforms, the
// metadata XML (ext data) with its named attributes, the evidence stream, the rights and a
// few free properties. A text setter given null empties the text.
class IXSecurityDocument : public IUnknown {
 public:
  // The transform of that name (null: the empty name), made when absent. S_OK.
  virtual HRESULT GetOrCreateTransform(const char16_t* name, IXTransform** out) = 0;
  // The container's version pair, that of its "Version" stream (1.0 when made); the
  // setters answer S_OK.
  virtual uint16_t GetVersionMajor() = 0;
  virtual HRESULT SetVersionMajor(uint16_t major) = 0;
  virtual uint16_t GetVersionMinor() = 0;
  virtual HRESULT SetVersionMinor(uint16_t minor) = 0;

  // The transform parts by transform name: E_FAIL for an unknown name, otherwise the
  // result of the IXTransform method of the same name.
  virtual HRESULT GetSecurityTicket(const char16_t* transform, IStream** out) = 0;
  virtual HRESULT SetSecurityTicket(const char16_t* transform, IUnknown* part) = 0;
  virtual HRESULT GetEncryptionInfo(const char16_t* transform, IStream** out) = 0;
  virtual HRESULT SetEncryptionInfo(const char16_t* transform, IUnknown* part) = 0;
  virtual HRESULT GetOutwardInfo(const char16_t* transform, IStorage** out) = 0;
  virtual HRESULT SetOutwardInfo(const char16_t* transform, IUnknown* part) = 0;
  virtual HRESULT GetOfflineTicket(const char16_t* transform, IStream** out) = 0;
  virtual HRESULT SetOfflineTicket(const char16_t* transform, IUnknown* part) = 0;
  virtual HRESULT GetGoldenKeyTicket(const char16_t* transform, IStream** out) = 0;
  virtual HRESULT SetGoldenKeyTicket(const char16_t* transform, IUnknown* part) = 0;

  // Free text A, only stored by the library: a new BSTR of it into *out and S_OK; E_FAIL
  // when out is null or the text is empty.
  virtual HRESULT GetStringA(BSTR* out) = 0;
  virtual HRESULT SetStringA(const char16_t* text) = 0;  // E_INVALIDARG for null
  // True when the online transform holds outward information.
  virtual bool IsOutward() = 0;
  // Non-zero: the crypt type read from the ext data is masked with 0x7fff, dropping the
  // classification mark's bit 0x8000, before it chooses the cipher (0 when made). The setter
  // answers S_OK.
  virtual int32_t GetCryptTypeMaskFlag() = 0;
  virtual HRESULT SetCryptTypeMaskFlag(int32_t flag) = 0;
  // Free flag G, only stored by the library (false when made).
  virtual bool GetFlagG() = 0;
  // The integer the core was made with (0 for every core the library makes); no setter.
  virtual int32_t GetIntC() = 0;
  // Stores `flag` != 0 as flag G. S_OK.
  virtual HRESULT SetFlagG(int32_t flag) = 0;
  // Makes or completes the online transform (type 1, version 1.0, "Nimb Security
  // Document", value 1, storage "NimbSecurityInfo"). S_OK, or E_FAIL.
  virtual HRESULT RegisterOnlineTransform() = 0;
  virtual HRESULT GetTransformCount(uint32_t* out) = 0;  // E_INVALIDARG for a null out
  // In creation order; E_INVALIDARG for an index outside the list. A null out is allowed.
  virtual HRESULT GetTransformAt(int32_t index, IXTransform** out) = 0;
  // E_INVALIDARG for a null out, E_FAIL for an unknown name.
  virtual HRESULT FindTransform(const char16_t* name, IXTransform** out) = 0;
  // The user id of the document's creator, from the server's answer when the document is
  // opened on line (0 until then). SetCreatorId: S_OK.
  virtual int64_t GetCreatorId() = 0;
  virtual HRESULT SetCreatorId(int64_t id) = 0;

  // Reads the ext data from the stream's start; its digest becomes the lowercase hex MD5 of
  // the bytes. E_FAIL for a null or empty stream, a short read (nothing changes), XML that
  // does not parse, nests too deeply or crowds one element with thousands of attributes
  // (the old XML is gone).
  virtual HRESULT ImportExtData(IStream* stream) = 0;
  // The digest of the ext data last imported (empty before); SetExtDataDigest stores any
  // text (null empties it).
  virtual const char16_t* GetExtDataDigest() = 0;
  virtual void SetExtDataDigest(const char16_t* digest) = 0;
  // The ext data printed without line breaks or indentation into a new memory stream,
  // positioned at its end. E_FAIL for a null out or when there is no ext data.
  virtual HRESULT ExportExtData(IStream** out) = 0;
  // Replaces the ext data with the default: declaration, "extData" and an empty "meta"
  // carrying "originSuffix". S_OK; E_FAIL when the namespace host is not configured.
  virtual HRESULT CreateDefaultExtData() = 0;
  // The plain document's file suffix ("docx"), which CreateDefaultExtData writes as
  // "originSuffix"; the setter answers S_OK, or E_OUTOFMEMORY.
  virtual HRESULT SetOriginSuffix(const char16_t* suffix) = 0;
  virtual const char16_t* GetOriginSuffix() = 0;
  // Free text B, only stored by the library; the setter answers S_OK, or E_OUTOFMEMORY.
  virtual HRESULT SetStringB(const char16_t* text) = 0;
  virtual const char16_t* GetStringB() = 0;
  // Replaces the evidence with a copy of the whole source; on failure the old evidence
  // stays. E_INVALIDARG for a null source.
  virtual HRESULT ImportEvidenceData(IStream* source) = 0;
  // E_INVALIDARG when out is null or *out is not null; E_FAIL when there is no evidence.
  virtual HRESULT ExportEvidenceData(IStream** out) = 0;
  virtual HRESULT SetEvidenceData(IStream* stream) = 0;  // keeps a reference; null allowed
  // Free integer D, only stored by the library (-1 when made). S_OK.
  virtual HRESULT SetInt64D(int64_t value) = 0;
  virtual int64_t GetInt64D() = 0;
  // Free text E, only stored by the library; the setter answers S_OK, or E_OUTOFMEMORY.
  virtual HRESULT SetStringE(const char16_t* text) = 0;
  virtual const char16_t* GetStringE() = 0;
  // Free text F, only stored by the library; the setter has no result.
  virtual const char16_t* GetStringF() = 0;
  virtual void SetStringF(const char16_t* text) = 0;
  // Sets an attribute of the element "meta" (in place when present, else appended).
  // E_INVALIDARG for a null argument or a name that is not an XML name; E_FAIL when there
  // is no "meta" under the first element.
  virtual HRESULT SetMetaAttribute(const char16_t* name, const char16_t* value) = 0;
  // E_INVALIDARG for a null argument; E_FAIL without a "meta" element (out untouched) or
  // without the attribute (out set to null).
  virtual HRESULT GetMetaAttribute(const char16_t* name, BSTR* out) = 0;
  // The document's rights, made on first use; no new reference: use it while holding the
  // document and never release it.
  virtual IXRights* GetRights() = 0;

 protected:
  ~IXSecurityDocument() = default;
};

#endif  // DVSECDOC_CONTAINER_H_
