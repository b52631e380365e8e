// The reader of protected clipboard content that DVGetClipboardMimeDatas hands out.
#ifndef DVSECDOC_DOCUMENT_CLIPBOARD_MIME_DATAS_H_
#define DVSECDOC_DOCUMENT_CLIPBOARD_MIME_DATAS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/clipboard.h"

// Reads the describe format anew on every GetMimeTypes and GetMimeData and keeps the last
// describe it read successfully; a clipboard without a describe empties it. The keys it
// holds are wiped when it is destroyed. Not safe to share between threads.
class DVClipboardMimeDatas : public IDVClipboardMimeDatas {
 public:
  DVClipboardMimeDatas(std::string private_key, bool show_all_types);
  ~DVClipboardMimeDatas() override;
  DVClipboardMimeDatas(const DVClipboardMimeDatas&) = delete;
  DVClipboardMimeDatas& operator=(const DVClipboardMimeDatas&) = delete;

  std::vector<std::string> GetMimeTypes() override;
  std::vector<uint8_t> GetMimeData(const std::string& name) override;
  std::string GetDescribeDoc() override;
  std::string GetDescribeApp() override;

  // Reads and deciphers the clipboard's describe. False when the clipboard holds none (the
  // describe is then emptied) or it cannot be deciphered or parsed (logged). True for a
  // describe read now or unchanged since, and for empty describe data, which keeps what
  // was read before. Throws std::bad_alloc.
  bool CheckSecurityDescribeType();
  // Empties the describe key, doc, app and text.
  void ClearDescribe();

 private:
  std::vector<uint8_t> ReadMimeData(const std::string& name);

  std::string private_key_;
  std::string describe_key_;
  std::string describe_doc_;
  std::string describe_app_;
  std::string describe_plain_text_;
  bool show_all_types_;
  // The enciphered describe that the fields above came from; empty when none.
  std::vector<uint8_t> describe_data_;
};

#endif  // DVSECDOC_DOCUMENT_CLIPBOARD_MIME_DATAS_H_
