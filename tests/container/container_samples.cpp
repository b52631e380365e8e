// Writes one protected container per sample document into a folder, with a manifest of
// what each was made from, for the independent checker check_container.py. The templates
// are made for the run, or taken from TEMPLATE_FOLDER/templates/ when it is given.
//   container_samples OUTPUT_FOLDER [TEMPLATE_FOLDER]
#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container_test_util.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"

namespace {

std::string Hex(const std::string& bytes) { return HexEncode(bytes); }

// Describes the sample from its spec, not from the exported file, so that the checker compares the
// container with what went in. The folder is the root of the templates, which differs from the
// output folder when a second argument is given.
Json::Value ManifestEntry(const dvtest::SampleSpec& spec, const std::string& file,
                          const std::string& folder) {
  Json::Value entry;
  entry["file"] = file;
  entry["template"] = dvtest::TemplatePath(folder, spec.type);
  // The row is used without a null check, so the type must be a known one. The custom kind is
  // registered during template setup, which main does first.
  entry["content_stream"] = WideToUtf8(FindDocTypeInfo(spec.type)->content_stream_name);
  entry["content_hex"] = Hex(spec.content);
  entry["encryption_info_hex"] = Hex(spec.encryption_info);
  entry["guid"] = WideToUtf8(spec.guid);
  // Set up front so that a sample without tickets, such as the outward one, still gets an empty
  // object.
  entry["tickets"] = Json::Value(Json::objectValue);
  for (const auto& [name, bytes] : spec.tickets)
    entry["tickets"][WideToUtf8(name)] = Base64Encode(bytes);
  // The default ext data carries the origin suffix first; the attributes follow in order.
  static const char* const kSuffixes[] = {"docx", "xlxs", "pptx", "pdf"};
  // A list of pairs keeps the order of the attributes; a JSON object would sort them by key.
  Json::Value meta(Json::arrayValue);
  Json::Value origin(Json::arrayValue);
  origin.append("originSuffix");
  // Types outside 0 to 3 get an empty suffix: type 3 gives "pdf", type 4 gives "".
  origin.append(spec.type >= 0 && spec.type < 4 ? kSuffixes[spec.type] : "");
  meta.append(origin);
  for (const auto& [name, value] : spec.meta) {
    Json::Value pair(Json::arrayValue);
    pair.append(WideToUtf8(name));
    pair.append(WideToUtf8(value));
    meta.append(pair);
  }
  entry["meta"] = meta;
  // Null means no evidence at all, whereas an empty string would mean evidence of zero bytes.
  entry["evidence_hex"] = spec.with_evidence ? Json::Value(Hex(spec.evidence)) : Json::Value();
  if (spec.with_outward) {
    entry["outward"]["mode"] = spec.outward.mode;
    entry["outward"]["watermark"] = WideToUtf8(spec.outward.watermark.text());
    entry["outward"]["guid"] = spec.outward.guid;
    entry["outward"]["enciphered_hex"] = Hex(
        std::string(spec.outward.enciphered_detail.begin(), spec.outward.enciphered_detail.end()));
  }
  return entry;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also sets the stream's error state, so one test covers both open and write.
  return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for wrong usage, 1 when a step fails and 0 once the manifest is written. The manifest
// comes last, so a run that stops early does not write one.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: container_samples OUTPUT_FOLDER [TEMPLATE_FOLDER]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string templates = argc == 3 ? argv[2] : folder;
  // The result is not looked at because the folder may already exist. Only the last level is
  // created, so the parent must be there.
  mkdir(folder.c_str(), 0755);
  if (!(argc == 3 ? dvtest::UseTemplates(templates) : dvtest::PrepareTemplates(folder))) {
    std::fprintf(stderr, "cannot write the templates under %s\n", folder.c_str());
    return 1;
  }
  Json::Value manifest;
  manifest["deployment_settings"] = DeploymentSettingsPath();
  manifest["samples"] = Json::Value(Json::arrayValue);
  for (const dvtest::SampleSpec& spec : dvtest::StandardSamples()) {
    auto handle = dvtest::MakeHandle(spec);
    const std::string file = folder + "/sample-" + std::to_string(spec.type) + ".cfb";
    if (!handle ||
        FAILED(dvtest::ExportHandle(handle.get(), DocMedium::OfPath(Utf8ToWide(file))))) {
      std::fprintf(stderr, "cannot export the sample of type %d\n", spec.type);
      return 1;
    }
    manifest["samples"].append(ManifestEntry(spec, file, templates));
    // The same document through a storage destination in memory.
    dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
    const std::string stored = folder + "/stored-" + std::to_string(spec.type) + ".cfb";
    // The order matters: the export has to fill the memory before Bytes() copies it out, and ||
    // evaluates from left to right. The handle has already been exported once to a path, so this
    // also exercises exporting it again.
    if (!memory.storage ||
        FAILED(dvtest::ExportHandle(handle.get(), DocMedium::OfStorage(memory.storage.Get()))) ||
        !WriteBytes(stored, memory.Bytes())) {
      std::fprintf(stderr, "cannot export the sample of type %d to a storage\n", spec.type);
      return 1;
    }
    manifest["samples"].append(ManifestEntry(spec, stored, templates));
  }
  std::ofstream out(folder + "/manifest.json", std::ios::trunc);
  out << manifest.toStyledString();
  return out ? 0 : 1;
}
