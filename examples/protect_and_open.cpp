// protect_and_open: the main job of a host, from start to end, against the library's
// built-in test responder, so that no document-security server is needed.
//
//   protect_and_open [--crypt-type N] [--templates DIR] [--out DIR] [--server URL]
//                    [--log FILE] [DOCUMENT]
//
// It protects DOCUMENT (or a small document it writes itself into the output folder),
// registers it, writes the container, closes it, opens the container again, exchanges its
// ticket for the key, writes the plain document and checks that its bytes are those it
// started from. Each step is printed with its result code; the exit status is 0 only when
// every step succeeded and the bytes match.
//
// Defaults: crypt type 0 (AES; 2 is SM4); the templates beside the library this program
// runs with (the folder that holds "templates/", which the install puts in lib/); the
// current folder for the output files.
//
// With "unit_test_flag" set the library still sends each request to the server URL, then
// takes the built-in responder's answer whatever came back, so the URL need not answer:
// the default is a local port at which nothing is expected to listen.
//
// Build on its own against an installed prefix:
//   g++ protect_and_open.cpp $(pkg-config --cflags --libs dvsecdoc)
//       -Wl,-rpath,"$(pkg-config --variable=libdir dvsecdoc)" -o protect_and_open
// (one line), with PKG_CONFIG_PATH=PREFIX/lib/pkgconfig.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dvsecdoc/dvsecdoc.h"

namespace {

struct Options {
  int crypt_type = 0;
  std::string templates;  // empty: beside the library
  std::string out = ".";
  std::string server = "http://127.0.0.1:1";
  std::string log;
  std::string document;  // empty: one written here
};

// UTF-8 (as the command line gives it) to the UTF-16 of the library's texts. Bytes that do
// not form UTF-8 become U+FFFD.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x06 ? 1
                      : (lead >> 4) == 0x0E ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    char32_t code = extra <= 0 ? lead : lead & (0x3F >> extra);
    bool ok = extra >= 0 && i + extra < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!ok || code > 0x10FFFF) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

// The folder of the library file that holds DVSetConfig: the installed templates/ and
// cfgs/ sit there.
std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DVSetConfig), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool ReadBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Prints one step and its result code; true when it succeeded.
bool Step(const char* what, SDKErrorCode code) {
  std::printf("%-44s %d\n", what, static_cast<int>(code));
  return code == 0;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--crypt-type" && has_value) {
      options->crypt_type = std::atoi(argv[++i]);
    } else if (arg == "--templates" && has_value) {
      options->templates = argv[++i];
    } else if (arg == "--out" && has_value) {
      options->out = argv[++i];
    } else if (arg == "--server" && has_value) {
      options->server = argv[++i];
    } else if (arg == "--log" && has_value) {
      options->log = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options->document.empty()) {
      options->document = arg;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--crypt-type N] [--templates DIR] [--out DIR] [--server URL] "
                   "[--log FILE] [DOCUMENT]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

// A JSON string literal of a path (quotes and backslashes escaped).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool Configure(const Options& options) {
  std::string config =
      "{\"unit_test_flag\":true,\"crypt_type\":" + std::to_string(options.crypt_type);
  if (!options.log.empty()) {
    // Errors and warnings (levels 1 and 2) into the log file.
    config += ",\"logger\":{\"logger_level\":3,\"logger_file\":" + JsonString(options.log) + "}";
  }
  config += "}";
  if (!Step("DVSetConfig", DVSetConfig(Utf16(config).c_str()))) return false;
  const std::string templates = options.templates.empty() ? LibraryFolder() : options.templates;
  std::printf("template folder: %s\n", templates.c_str());
  return Step("DVSetTemplateDiretory", DVSetTemplateDiretory(Utf16(templates).c_str()));
}

// Protects `document` into `container`: create, register, export, close.
bool Protect(void* connection, const std::string& document, const std::string& container) {
  const std::u16string path = Utf16(document);
  // The kind follows the suffix (doc, xlsx, pptx, pdf, ...); any other file is protected
  // as a word-processing document.
  int32_t type = DVDocTypeFromSuffix(path.c_str());
  if (type < 0) type = 0;
  std::printf("document kind: %d\n", static_cast<int>(type));
  void* handle = nullptr;
  if (!Step("DVCreateDocumentOfFileEx", DVCreateDocumentOfFileEx(path.c_str(), type, &handle))) {
    return false;
  }
  // Registration gives the document its GUID and tickets; a container exported before it
  // could never be opened again.
  bool ok =
      Step("DVRegOnlineSecurityDocument",
           DVRegOnlineSecurityDocument(connection, handle, Utf16(BaseName(document)).c_str())) &&
      Step("DVExportDocumentToFile", DVExportDocumentToFile(handle, Utf16(container).c_str()));
  ok = Step("DVCloseDocument", DVCloseDocument(handle)) && ok;
  return ok;
}

// Opens `container` and writes its plain document to `plain`: open, exchange, export, close.
bool Open(void* connection, const std::string& container, const std::string& plain) {
  void* handle = nullptr;
  if (!Step("DVOpenDocumentOfFile", DVOpenDocumentOfFile(Utf16(container).c_str(), &handle))) {
    return false;
  }
  bool ok = Step("DVExchange", DVExchange(connection, handle)) &&
            Step("DVExportPlainDocumentToFile",
                 DVExportPlainDocumentToFile(connection, handle, Utf16(plain).c_str()));
  ok = Step("DVCloseDocument", DVCloseDocument(handle)) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  mkdir(options.out.c_str(), 0755);  // may exist already
  if (options.document.empty()) {
    options.document = options.out + "/sample.docx";
    if (!WriteBytes(options.document, "A small document written by protect_and_open.\n")) {
      std::fprintf(stderr, "cannot write %s\n", options.document.c_str());
      return 1;
    }
  }
  std::string original;
  if (!ReadBytes(options.document, &original)) {
    std::fprintf(stderr, "cannot read %s\n", options.document.c_str());
    return 1;
  }
  const std::string name = BaseName(options.document);
  const std::string container = options.out + "/" + name + ".protected";
  const std::string plain = options.out + "/" + name + ".opened";
  std::printf("document: %s (%zu bytes), crypt type %d\n", options.document.c_str(),
              original.size(), options.crypt_type);

  if (!Configure(options)) return 1;
  void* connection = nullptr;
  if (!Step("DVCreateOnlineServerConnection",
            DVCreateOnlineServerConnection(Utf16(options.server).c_str(), nullptr, nullptr, nullptr,
                                           0, &connection))) {
    return 1;
  }
  const bool done =
      Protect(connection, options.document, container) && Open(connection, container, plain);
  DVReleaseDVServerConnectHandle(connection);
  if (!done) return 1;

  std::string opened;
  const bool same = ReadBytes(plain, &opened) && opened == original;
  std::printf("container: %s\nplain document: %s\nbytes match: %s\n", container.c_str(),
              plain.c_str(), same ? "yes" : "NO");
  return same ? 0 : 1;
}
