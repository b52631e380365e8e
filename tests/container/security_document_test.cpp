/*
 * Tests the security document object through its COM interface: its defaults, the extData XML with
 * its meta attributes, the list of transforms, the evidence stream and the loose properties. The
 * fixture loads deployment settings before each test, because Init builds the default XML from
 * them. Tests then change a core or feed it bytes from StreamOf, and read the outcome back through
 * Exported and Meta. Two further groups call the XML limit checks directly, since ImportExtData
 * has to refuse input that is too deep or too crowded before TinyXML works on it.
 */
#include "container/security_document.h"

#include <gtest/gtest.h>

#include <string>

#include "container/xml_nesting.h"
#include "fakes/fault_stream.h"
#include "fakes/stub_storage.h"
#include "foundation/deployment_settings.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "platform/bstr.h"
#include "support/test_support.h"

namespace {

// Init registers a transform under this name. Lookups compare names exactly, braces and letter
// case included.
constexpr char16_t kOnline[] = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";
// What a core exports right after Init with the suffix docx. Comparisons are byte for byte, so
// attribute order, the space before "/>" and the absence of line breaks all count.
constexpr char kDefaultDocx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
    "<extData xmlns=\"http://ns.dvsecdoc.test/officeDocument/2016/securityDocument\">"
    "<meta originSuffix=\"docx\" /></extData>";

typedef dv::ComPtr<XTxSecurityDocument> Core;

class SecurityDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to happen before a test calls Init, which fails when the settings name no namespace
    // host. The settings are shared by the whole process, so TearDown loads them anew instead of
    // leaving these values to the next test.
    ReloadDeploymentSettingsFrom(dvtest::SourceDir() + "/tests/data/container/deployment.json");
  }
  void TearDown() override { ReloadDeploymentSettingsFrom(""); }

  // Gives a core after Init, with its default XML and one registered transform. A failed Init is
  // only recorded, because the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  static Core NewCore(const char16_t* suffix = u"docx") {
    Core core = Core::Attach(XTxSecurityDocument::Create());
    EXPECT_HR_OK(core->Init(suffix, 0));
    return core;
  }
  // The bytes of a stream from its start.
  static std::string Bytes(IStream* stream) {
    // ExportExtData leaves its stream positioned after the text, so reading without this seek
    // would give nothing.
    LARGE_INTEGER zero = {0};
    EXPECT_HR_OK(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    std::string bytes;
    char buffer[4096];
    ULONG read = 0;
    // The loop ends on a failed read as well as on a read of zero bytes. A failure therefore shows
    // up as missing bytes in the caller's comparison, not as an error here.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
      bytes.append(buffer, read);
    }
    return bytes;
  }
  static std::string Exported(XTxSecurityDocument* core) {
    dv::ComPtr<IStream> stream;
    EXPECT_HR_OK(core->ExportExtData(stream.Put()));
    // Without a stream the result is empty text, which keeps the helper from reading through null
    // after the expectation above has failed.
    return stream ? Bytes(stream.Get()) : std::string();
  }
  // The stream is left at its end after the write, so the import methods have to find the start
  // themselves. Callers pass StreamOf(...).Get() straight into a call, which works because the
  // temporary pointer lives until the full expression ends.
  static dv::ComPtr<IStream> StreamOf(const std::string& bytes) {
    dv::ComPtr<IStream> stream;
    EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
    ULONG written = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return stream;
  }
  // A failure comes back as the result code in angle brackets. That way a missing attribute
  // differs from one that is present with an empty value, and the code appears in the test output.
  static std::u16string Meta(XTxSecurityDocument* core, const char16_t* name) {
    dv::ScopedBstr value;
    HRESULT hr = core->GetMetaAttribute(name, value.Put());
    return SUCCEEDED(hr) ? value.Str() : u"<" + dvtest::U16(HrText(hr)) + u">";
  }
};

TEST_F(SecurityDocumentTest, NewCoreHoldsItsDefaults) {
  Core core = Core::Attach(XTxSecurityDocument::Create());
  EXPECT_EQ(1, core->GetVersionMajor());
  EXPECT_EQ(0, core->GetVersionMinor());
  EXPECT_EQ(0, core->GetCreatorId());
  EXPECT_EQ(-1, core->GetInt64D());
  EXPECT_EQ(0, core->GetCryptTypeMaskFlag());
  EXPECT_FALSE(core->GetFlagG());
  // Starts at a value other than the expected 0, so the check proves that the call wrote it.
  uint32_t count = 9;
  ASSERT_HR_OK(core->GetTransformCount(&count));
  EXPECT_EQ(0u, count);
  dv::ComPtr<IStream> none;
  // There is no XML before Init, so an export has nothing to print.
  EXPECT_HR_EQ(E_FAIL, core->ExportExtData(none.Put()));

  // The suffix is stored as given, without a check against known extensions, and the second
  // argument comes back from GetIntC.
  ASSERT_HR_OK(core->Init(u"xlxs", 3));
  ASSERT_HR_OK(core->GetTransformCount(&count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(3, core->GetIntC());
  EXPECT_EQ(u"xlxs", Meta(core.Get(), u"originSuffix"));
  EXPECT_FALSE(core->IsOutward());
}

TEST_F(SecurityDocumentTest, InitRegistersTheOnlineTransform) {
  Core core = NewCore();
  dv::ComPtr<IXTransform> online;
  ASSERT_HR_OK(core->FindTransform(kOnline, online.Put()));
  EXPECT_EQ(1u, online->GetType());
  // Registration sets version 1.0 here. A transform made by GetOrCreateTransform alone starts with
  // major version 2, as TransformsByIndexAndName shows.
  EXPECT_EQ(1, online->GetVersionMajor());
  EXPECT_EQ(0, online->GetVersionMinor());
  EXPECT_EQ(u"Nimb Security Document", std::u16string(online->GetDisplayName()));
  EXPECT_EQ(1u, online->GetValue());
  EXPECT_EQ(u"NimbSecurityInfo", std::u16string(online->GetStorageName()));
  EXPECT_EQ(kOnline, std::u16string(online->GetName()));
  // Registering again completes the same transform.
  ASSERT_HR_OK(core->RegisterOnlineTransform());
  // Still one: registration looks the transform up by name and does not append a duplicate.
  uint32_t count = 0;
  ASSERT_HR_OK(core->GetTransformCount(&count));
  EXPECT_EQ(1u, count);
}

TEST_F(SecurityDocumentTest, DefaultExtDataHasExactBytes) {
  Core core = NewCore();
  EXPECT_EQ(kDefaultDocx, Exported(core.Get()));
  // Printing twice gives the same bytes; the stream is left after the text.
  dv::ComPtr<IStream> stream;
  ASSERT_HR_OK(core->ExportExtData(stream.Put()));
  ULARGE_INTEGER position = {};
  LARGE_INTEGER zero = {0};
  ASSERT_HR_OK(stream->Seek(zero, STREAM_SEEK_CUR, &position));
  // The array size includes the terminating NUL, which is not part of the printed text, hence the
  // minus one.
  EXPECT_EQ(sizeof(kDefaultDocx) - 1, position.QuadPart);
  EXPECT_EQ(kDefaultDocx, Exported(core.Get()));
  EXPECT_HR_EQ(E_FAIL, core->ExportExtData(nullptr));
}

TEST_F(SecurityDocumentTest, AttributesKeepTheirPlaceAndNewOnesFollow) {
  Core core = NewCore();
  // Sets cryptType and originSuffix twice to show that a new value replaces the old one in place.
  // The order stays originSuffix, cryptType, server_id, although originSuffix and cryptType are
  // written last.
  ASSERT_HR_OK(core->SetMetaAttribute(u"cryptType", u"2"));
  ASSERT_HR_OK(core->SetMetaAttribute(u"server_id", u"s<1>&\"x\""));
  ASSERT_HR_OK(core->SetMetaAttribute(u"originSuffix", u"pptx"));
  ASSERT_HR_OK(core->SetMetaAttribute(u"cryptType", u"32770"));
  // A value that contains a double quote is printed between single quotes, and its special
  // characters are escaped too: s<1>&"x" becomes s&lt;1&gt;&amp;&quot;x&quot;. The other values
  // keep double quotes.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
      "<extData xmlns=\"http://ns.dvsecdoc.test/officeDocument/2016/securityDocument\">"
      "<meta originSuffix=\"pptx\" cryptType=\"32770\" "
      "server_id='s&lt;1&gt;&amp;&quot;x&quot;' /></extData>",
      Exported(core.Get()));
  // Reading gives the unescaped value, so escaping belongs to printing alone.
  EXPECT_EQ(u"s<1>&\"x\"", Meta(core.Get(), u"server_id"));
}

TEST_F(SecurityDocumentTest, MetaAttributeArgumentsAndAbsence) {
  Core core = NewCore();
  dv::ScopedBstr value;
  EXPECT_HR_EQ(E_INVALIDARG, core->SetMetaAttribute(nullptr, u"v"));
  EXPECT_HR_EQ(E_INVALIDARG, core->SetMetaAttribute(u"n", nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, core->GetMetaAttribute(nullptr, value.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, core->GetMetaAttribute(u"n", nullptr));
  // A junk pointer that is not null, so the null check below proves that a failing get clears its
  // output. It is a raw BSTR because an owning wrapper would try to free the junk value.
  BSTR raw = reinterpret_cast<BSTR>(1);
  EXPECT_HR_EQ(E_FAIL, core->GetMetaAttribute(u"securityMBData", &raw));
  EXPECT_EQ(nullptr, raw);
  // Names that would print XML nobody can read back are refused.
  for (const char16_t* name : {u"", u"a b", u"1st", u"x=y", u"q\"", u"\xD800"}) {
    // In turn: an empty name, a space, a leading digit, an equals sign, a quote, and half of a
    // surrogate pair, which has no valid UTF-8 form.
    EXPECT_HR_EQ(E_INVALIDARG, core->SetMetaAttribute(name, u"v"));
  }
  // A refused name must leave no trace, so the export still equals the default.
  EXPECT_EQ(kDefaultDocx, Exported(core.Get()));
  // Values in any script survive the round trip.
  ASSERT_HR_OK(core->SetMetaAttribute(u"securityMBLevel", u"\u673A\u5BC6 \U0001F512"));
  // The last character lies above U+FFFF. It takes two UTF-16 units in the BSTR and four bytes in
  // UTF-8, so this also covers the joining of surrogate pairs.
  EXPECT_EQ(u"\u673A\u5BC6 \U0001F512", Meta(core.Get(), u"securityMBLevel"));
}

TEST_F(SecurityDocumentTest, ImportedExtDataReplacesTheDefaultAndSetsTheDigest) {
  // Uses another suffix than the importing core, so that the imported XML cannot be mistaken for
  // the default one.
  Core source = NewCore(u"pdf");
  ASSERT_HR_OK(source->SetMetaAttribute(u"cryptMode", u"1"));
  std::string bytes = Exported(source.Get());

  Core core = NewCore();
  ASSERT_HR_OK(core->ImportExtData(StreamOf(bytes).Get()));
  EXPECT_EQ(bytes, Exported(core.Get()));
  // The digest is the MD5 of the raw stream bytes in hex, not of the XML as printed again. The two
  // agree here only because the source bytes were printed by the same code.
  EXPECT_EQ(dvtest::U16(StringMd5Hex32(bytes)), std::u16string(core->GetExtDataDigest()));
  EXPECT_EQ(u"1", Meta(core.Get(), u"cryptMode"));
}

TEST_F(SecurityDocumentTest, FirstElementOfAnyNameServesItsMeta) {
  Core core = NewCore();
  // The root may have any name, and meta need not be its first child: x comes before it here.
  ASSERT_HR_OK(core->ImportExtData(StreamOf("<other><x/><meta a=\"1\"/></other>").Get()));
  EXPECT_EQ(u"1", Meta(core.Get(), u"a"));
  // XML without a meta element still imports. Setting an attribute then fails, because the setter
  // does not create the element.
  ASSERT_HR_OK(core->ImportExtData(StreamOf("<root><nometa/></root>").Get()));
  EXPECT_HR_EQ(E_FAIL, core->SetMetaAttribute(u"a", u"1"));
}

TEST_F(SecurityDocumentTest, FailedImportsKeepOrReplaceAsTheyShould) {
  Core core = NewCore();
  // A successful import first, so that there is a digest to compare after the failures.
  ASSERT_HR_OK(core->ImportExtData(StreamOf(kDefaultDocx).Get()));
  std::u16string digest = core->GetExtDataDigest();

  // Nothing to read, or a short read: nothing changes.
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(nullptr));
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf("").Get()));
  dvtest::FaultPlan short_read;
  // The text has 14 bytes and the fault is set at 10, so part of it could be read before the
  // failure.
  short_read.read_fails_at = 10;
  EXPECT_HR_EQ(
      E_FAIL, core->ImportExtData(dvtest::FaultStream::Create("<a><meta/></a>", short_read).Get()));
  dvtest::FaultPlan lying;
  // The stream claims 1000 bytes but holds 4. Getting fewer bytes than announced counts as a
  // failure, even though those 4 would parse.
  lying.reported_size = 1000;
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(dvtest::FaultStream::Create("<a/>", lying).Get()));
  EXPECT_EQ(digest, std::u16string(core->GetExtDataDigest()));
  EXPECT_EQ(kDefaultDocx, Exported(core.Get()));

  // Bytes that do not parse replace the XML all the same, with what the parser made of
  // them.
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf("<extData><meta").Get()));
  // The digest already belongs to the new bytes although the import returned E_FAIL. Callers
  // therefore cannot take a failed import to mean that the old state is still there.
  EXPECT_EQ(dvtest::U16(StringMd5Hex32("<extData><meta")),
            std::u16string(core->GetExtDataDigest()));
  EXPECT_NE(kDefaultDocx, Exported(core.Get()));
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf("not XML").Get()));
  // Plain text leaves the document without any element, so there is no meta to take the attribute.
  EXPECT_HR_EQ(E_FAIL, core->SetMetaAttribute(u"a", u"b"));
}

TEST_F(SecurityDocumentTest, ParserStaysInsideTheBufferAfterATrailingLeadByte) {
  // TinyXML steps a whole UTF-8 sequence past a lead byte, also over the terminating NUL.
  Core core = NewCore();
  // F0 announces four bytes and E0 three. With F0 last in the text at index i, the NUL is at i+1
  // but the parser goes on at i+4. The fourth text is built with an explicit length, because a
  // conversion from a plain literal would stop at its inner NUL.
  const std::string texts[] = {"<a>x\xF0", "<a b=\"\xF0", "\xEF\xBB\xBF<a>\xE0",
                               std::string("<a>\xF0\0<b>\xF0", 8)};
  for (const std::string& text : texts) {
    EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(text).Get()));
  }
}

// Builds elements inside each other: a depth of 2 gives <e><e></e></e>.
std::string Nested(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "<e>";
  for (size_t i = 0; i < depth; ++i) text += "</e>";
  return text;
}

TEST_F(SecurityDocumentTest, DeepNestingIsRefusedBeforeParsing) {
  Core core = NewCore();
  // The limit itself is accepted and one level more is refused, which pins the comparison on both
  // sides.
  EXPECT_HR_OK(core->ImportExtData(StreamOf(Nested(kMaxXmlNesting)).Get()));
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(Nested(kMaxXmlNesting + 1)).Get()));
  // TinyXML parses child elements by recursion, so this depth could exhaust the stack if it got
  // that far.
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(Nested(200000)).Get()));
}

TEST_F(SecurityDocumentTest, NestingHiddenBehindCharacterReferencesIsRefused) {
  // TinyXML reads "&#</z>#;" as one character, so the end tags in it close nothing.
  Core core = NewCore();
  // A counter that took </z> for an end tag would see one open and one close in each step and
  // never pass depth 1. For TinyXML each step opens an <e> that nothing closes, which makes 200000
  // levels.
  for (const char* step : {"<e>&#</z>#;", "<e>&#x</z>x;"}) {
    std::string text;
    for (size_t i = 0; i < 200000; ++i) text += step;
    EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(text).Get())) << step;
  }
  // What the library prints for values with control characters still reads back.
  ASSERT_HR_OK(core->Init(u"docx", 0));
  // The second Init has given the used core a default document again, in place of what the refused
  // imports left. Without a meta element this set would fail.
  ASSERT_HR_OK(core->SetMetaAttribute(u"server_id", u"line\nbreak\ttab"));
  std::string printed = Exported(core.Get());
  // Makes sure that the printed text really contains a character reference. Otherwise the import
  // below would not show that the nesting check lets harmless ones through.
  ASSERT_NE(std::string::npos, printed.find("&#x0A;"));
  Core again = NewCore();
  ASSERT_HR_OK(again->ImportExtData(StreamOf(printed).Get()));
  EXPECT_EQ(u"line\nbreak\ttab", Meta(again.Get(), u"server_id"));
}

// One row for either limit check. The limit means levels in the nesting test and attributes per
// element in the other, and within is the expected answer. The text is a std::string so that it
// can hold NUL bytes.
struct NestingCase {
  const char* what;
  std::string text;
  size_t limit;
  bool within;
};

TEST(XmlNestingTest, FollowsTinyXmlsReadingOfMarkup) {
  // Where markup can be followed, real levels count: a, b and c make 3 in the quoted close tags
  // row, over its limit of 2. Where a lead byte, a stray byte-order mark or a character reference
  // makes that unreliable, the number of < characters stands in for the depth. "<a>\xE0</a>" has
  // two and passes a limit of 2, while "<a>\xE0</a><b></b></a>" has five and fails. The fallback
  // can refuse shallow text: "<a \xEF\xBB\xBF/><b/>" is one level deep but has two < characters,
  // over its limit of 1.
  const NestingCase cases[] = {
      {"flat", "<a/><b/><c/>", 1, true},
      {"siblings do not add up", "<r><a></a><b></b><c/></r>", 2, true},
      {"an empty element is a level", "<r><a/></r>", 1, false},
      {"two levels", "<r><a/></r>", 2, true},
      {"three levels", "<r><a><b/></a></r>", 3, true},
      {"three levels over two", "<r><a><b></b></a></r>", 1, false},
      {"close tags in quotes do not count", "<a x=\"</a></a>\"><b y='</b>'><c></c></b></a>", 2,
       false},
      {"close tags in comments do not count", "<a><!-- </a></a> --><b><c></c></b></a>", 2, false},
      {"close tags in CDATA do not count", "<a><![CDATA[</a></a>]]><b><c/></b></a>", 3, true},
      {"close tags in CDATA do not count, deeper", "<a><![CDATA[</a>]]><b><c></c></b></a>", 2,
       false},
      {"declaration quotes hide nothing", "<?xml version=\"></r>\" ?><r><a><b></b></a></r>", 2,
       false},
      {"unknown tags end at the first >", "<!DOCTYPE x \"><a><a>\"><a><b></b></a>", 1, false},
      {"> inside quotes does not end a tag", "<a t=\"x>y\"><b><c></c></b></a>", 2, false},
      {"empty elements do not add up", "<a><b/><b /><b x='1'/></a>", 2, true},
      {"a start tag that fails is a level", "<a><b><c x>", 2, false},
      {"an unfinished start tag is a level", "<a><b><c", 2, false},
      {"lead byte swallowing ASCII falls back to counting <", "<a>\xE0</a><b></b></a>", 2, false},
      {"counting < accepts few tags", "<a>\xE0</a>", 2, true},
      {"stray byte-order mark falls back to counting", "<a \xEF\xBB\xBF/><b/>", 1, false},
      {"leading byte-order mark is passed over", "\xEF\xBB\xBF<a><b></b></a>", 2, true},
      {"stops at NUL", std::string("<a>\0<b><c><d>", 12), 1, true},
      {"a lead byte before a NUL reads on past it", std::string("<a>\xF0\0<b><c><d>", 13), 1,
       false},
      {"a decimal reference can hide end tags", "<a>&#</z>#;<b>&#</z>#;<c></c></b></a>", 2, false},
      {"a hex reference can hide end tags", "<a>&#x</z>x;<b>&#x</z>x;<c/></b></a>", 2, false},
      {"a reference can hide a closing quote", "<a v=\"&#x\"x;\"><b><c/></b></a>", 2, false},
      {"references in few tags pass by counting <", "<a b=\"&#x41;\">&#65;</a>", 2, true},
  };
  for (const NestingCase& item : cases) {
    // The size is passed along with the data, so the check sees bytes after an inner NUL as well.
    EXPECT_EQ(item.within, XmlNestingWithin(item.text.data(), item.text.size(), item.limit))
        << item.what;
  }
}

// A meta element with `count` attributes.
std::string Crowded(size_t count) {
  std::string text = "<extData><meta";
  // Numbered names keep the attributes distinct, as TinyXML treats a repeated name as an error.
  // Crowded(2) gives a0 and a1.
  for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
  return text + "/></extData>";
}

TEST_F(SecurityDocumentTest, CrowdedElementIsRefusedBeforeParsing) {
  // TinyXML's check of each attribute against the earlier ones would take minutes here.
  Core core = NewCore();
  EXPECT_HR_OK(core->ImportExtData(StreamOf(Crowded(kMaxXmlAttributes)).Get()));
  // Names start at a0, so a4095 is the 4096th attribute, and finding it requires a limit of at
  // least 4096. Its value is empty, whereas Meta would answer a code in brackets if it were
  // missing.
  EXPECT_EQ(u"", Meta(core.Get(), u"a4095"));
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(Crowded(kMaxXmlAttributes + 1)).Get()));
  // Comparing each attribute with all earlier ones would take about 80 billion steps for 400000 of
  // them.
  EXPECT_HR_EQ(E_FAIL, core->ImportExtData(StreamOf(Crowded(400000)).Get()));
}

TEST(XmlAttributesTest, CountsTheAttributesOfEachStartTag) {
  // The limit applies to each start tag: two elements with 2 attributes each pass a limit of 2.
  // With a character reference in the text, all = characters are counted instead. "<a x='&#65;'
  // y='='/>" has three of them and fails at 2, although it has only two attributes. After the
  // attribute y without a value the scan stops, as the parser would, so the three attributes of b
  // are not counted.
  const NestingCase cases[] = {
      {"per element, not in all", "<a x='1' y='2'><b x='1' y='2'/></a>", 2, true},
      {"one element over", "<a x='1' y='2' z='3'/>", 2, false},
      {"bare values count", "<a x=1 y=2 z=3/>", 2, false},
      {"declaration attributes do not count", "<?xml version='1' encoding='UTF-8'?><a/>", 0, true},
      {"= inside quotes is no attribute", "<a x='=' y='=='/>", 2, true},
      {"= in text is no attribute", "<a>===</a>", 0, true},
      {"past a failing attribute nothing counts", "<a x='1' y></a><b x='1' y='2' z='3'/>", 2, true},
      {"references fall back to counting =", "<a x='&#65;' y='='/>", 2, false},
      {"counting = accepts few", "<a x='&#65;' y='2'/>", 2, true},
  };
  for (const NestingCase& item : cases) {
    EXPECT_EQ(item.within, XmlAttributesWithin(item.text.data(), item.text.size(), item.limit))
        << item.what;
  }
}

TEST_F(SecurityDocumentTest, MissingNamespaceHostFailsTheDefaultExtData) {
  // Replaces the settings that SetUp loaded. The core is made by hand below because NewCore
  // expects Init to succeed.
  ReloadDeploymentSettingsFrom(dvtest::SourceDir() +
                               "/tests/data/container/no_namespace_host.json");
  Core core = Core::Attach(XTxSecurityDocument::Create());
  EXPECT_HR_EQ(E_FAIL, core->Init(u"docx", 0));
  dv::ComPtr<IStream> stream;
  // The failed Init leaves no partial XML behind that could be exported.
  EXPECT_HR_EQ(E_FAIL, core->ExportExtData(stream.Put()));
}

TEST_F(SecurityDocumentTest, TransformsByIndexAndName) {
  Core core = NewCore();
  dv::ComPtr<IXTransform> second, again, out;
  ASSERT_HR_OK(core->GetOrCreateTransform(u"{second}", second.Put()));
  ASSERT_HR_OK(core->GetOrCreateTransform(u"{second}", again.Put()));
  // Asking for a known name gives the same object, so the count below is 2: the online transform
  // at index 0 and this one at index 1.
  EXPECT_EQ(second.Get(), again.Get());
  EXPECT_EQ(2, second->GetVersionMajor());
  // A null output is accepted here and in GetTransformAt, for callers who only want the transform
  // created or the index checked. FindTransform refuses it.
  ASSERT_HR_OK(core->GetOrCreateTransform(u"{second}", nullptr));
  uint32_t count = 0;
  ASSERT_HR_OK(core->GetTransformCount(&count));
  EXPECT_EQ(2u, count);
  EXPECT_HR_EQ(E_INVALIDARG, core->GetTransformCount(nullptr));

  ASSERT_HR_OK(core->GetTransformAt(1, out.Put()));
  EXPECT_EQ(second.Get(), out.Get());
  ASSERT_HR_OK(core->GetTransformAt(0, nullptr));
  // With two transforms the valid indexes are 0 and 1. The parameter also takes negative numbers,
  // which are refused in the same way.
  EXPECT_HR_EQ(E_INVALIDARG, core->GetTransformAt(2, out.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, core->GetTransformAt(-1, out.Put()));
  EXPECT_HR_EQ(E_FAIL, core->FindTransform(u"{SECOND}", out.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, core->FindTransform(u"{second}", nullptr));
  EXPECT_EQ(second.Get(), core->FindTransformByName(u"{second}"));
}

TEST_F(SecurityDocumentTest, ForwardersReachTheNamedTransform) {
  Core core = NewCore();
  dv::ComPtr<IStream> ticket;
  ASSERT_HR_OK(CreateFastStreamSpecial(ticket.Put()));
  EXPECT_HR_EQ(E_FAIL, core->SetSecurityTicket(u"{unknown}", ticket.Get()));
  EXPECT_HR_EQ(E_FAIL, core->GetSecurityTicket(u"{unknown}", ticket.Put()));
  // The failed get above was given this pointer as its output, so a fresh stream is made before it
  // is used as a ticket.
  ASSERT_HR_OK(CreateFastStreamSpecial(ticket.Put()));
  ASSERT_HR_OK(core->SetSecurityTicket(kOnline, ticket.Get()));
  ASSERT_HR_OK(core->SetGoldenKeyTicket(kOnline, ticket.Get()));
  // Null is refused and not stored, so the offline ticket is still absent when it is asked for
  // below.
  EXPECT_HR_EQ(E_FAIL, core->SetOfflineTicket(kOnline, nullptr));
  dv::ComPtr<IStream> out;
  ASSERT_HR_OK(core->GetSecurityTicket(kOnline, out.Put()));
  // Tickets are kept by reference: the same stream object comes back. Evidence, in contrast, is
  // copied.
  EXPECT_EQ(ticket.Get(), out.Get());
  ASSERT_HR_OK(core->GetGoldenKeyTicket(kOnline, out.Put()));
  // Each kind of ticket has its own place, so setting the other two does not fill this one.
  EXPECT_HR_EQ(E_FAIL, core->GetOfflineTicket(kOnline, out.Put()));
  EXPECT_HR_EQ(E_FAIL, core->GetEncryptionInfo(kOnline, out.Put()));

  EXPECT_FALSE(core->IsOutward());
  auto outward = dvtest::StubStorage::Create();
  // Outward information on one transform is enough to make the whole document count as outward.
  ASSERT_HR_OK(core->SetOutwardInfo(kOnline, outward.Get()));
  EXPECT_TRUE(core->IsOutward());
}

TEST_F(SecurityDocumentTest, EvidenceIsCopiedAndKeptOnFailure) {
  Core core = NewCore();
  dv::ComPtr<IStream> out;
  EXPECT_HR_EQ(E_FAIL, core->ExportEvidenceData(out.Put()));
  dv::ComPtr<IStream> source = StreamOf("evidence bytes");
  ASSERT_HR_OK(core->ImportEvidenceData(source.Get()));
  ASSERT_HR_OK(core->ExportEvidenceData(out.Put()));
  // A different stream object with the same bytes, so a caller who moves or writes the exported
  // stream does not disturb the source.
  EXPECT_NE(source.Get(), out.Get());
  EXPECT_EQ("evidence bytes", Bytes(out.Get()));
  // The output must be null on entry, so that no held reference is overwritten. This is a borrowed
  // copy of the pointer, and out still owns the stream.
  IStream* not_empty = out.Get();
  EXPECT_HR_EQ(E_INVALIDARG, core->ExportEvidenceData(&not_empty));
  EXPECT_HR_EQ(E_INVALIDARG, core->ExportEvidenceData(nullptr));

  EXPECT_HR_EQ(E_INVALIDARG, core->ImportEvidenceData(nullptr));
  dvtest::FaultPlan failing;
  // The read breaks off partway. The old evidence must survive, so the new copy may replace it
  // only once it is complete.
  failing.read_fails_at = 3;
  EXPECT_FALSE(SUCCEEDED(
      core->ImportEvidenceData(dvtest::FaultStream::Create("other bytes", failing).Get())));
  dv::ComPtr<IStream> kept;
  ASSERT_HR_OK(core->ExportEvidenceData(kept.Put()));
  EXPECT_EQ("evidence bytes", Bytes(kept.Get()));

  // SetEvidenceData takes null as a request to clear, whereas ImportEvidenceData refuses null.
  ASSERT_HR_OK(core->SetEvidenceData(nullptr));
  EXPECT_HR_EQ(E_FAIL, core->ExportEvidenceData(kept.Put()));
}

TEST_F(SecurityDocumentTest, FreePropertiesAndRights) {
  Core core = NewCore();
  dv::ScopedBstr text;
  // String A fails while it is unset and refuses null. String B takes null and then reads as empty
  // text.
  EXPECT_HR_EQ(E_FAIL, core->GetStringA(text.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, core->SetStringA(nullptr));
  ASSERT_HR_OK(core->SetStringA(u"a"));
  ASSERT_HR_OK(core->GetStringA(text.Put()));
  EXPECT_EQ(u"a", text.Str());
  EXPECT_HR_EQ(E_FAIL, core->GetStringA(nullptr));
  ASSERT_HR_OK(core->SetStringB(u"b"));
  ASSERT_HR_OK(core->SetStringB(nullptr));
  EXPECT_EQ(u"", std::u16string(core->GetStringB()));
  core->SetStringF(u"f");
  EXPECT_EQ(u"f", std::u16string(core->GetStringF()));
  // The digest can also be set directly, without importing any XML.
  core->SetExtDataDigest(u"d");
  EXPECT_EQ(u"d", std::u16string(core->GetExtDataDigest()));
  // Any value other than zero reads back as true; 2 rules out a comparison with 1.
  ASSERT_HR_OK(core->SetFlagG(2));
  EXPECT_TRUE(core->GetFlagG());
  // Needs 41 bits, so a cut to 32 bits anywhere on the way would give 0.
  ASSERT_HR_OK(core->SetCreatorId(int64_t{1} << 40));
  EXPECT_EQ(int64_t{1} << 40, core->GetCreatorId());

  IXRights* rights = core->GetRights();
  ASSERT_NE(nullptr, rights);
  EXPECT_EQ(rights, core->GetRights());
  // The right is set through one pointer and checked through a new GetRights call, which shows
  // that both reach the same object.
  ASSERT_HR_OK(rights->SetMyRight(u"1", 1, 0x04, nullptr));
  EXPECT_EQ(1, core->GetRights()->CheckMyRight(0x04));

  void* out = nullptr;
  ASSERT_HR_OK(core->QueryInterface(IID_IXSecurityDocument, &out));
  // A successful QueryInterface adds a reference, which has to be given back here.
  static_cast<IUnknown*>(out)->Release();
  // The variable still holds the old address at this point, so the null check below proves that a
  // refused query clears its output.
  EXPECT_HR_EQ(E_NOINTERFACE, core->QueryInterface(IID_IXTransform, &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
