// Feeds arbitrary bytes, as the host's session record, to the binding of a connection:
// either the whole record binds or the connection stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/server_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string record(reinterpret_cast<const char*>(data), size);
  DVWindowsOnlineServerConnect connection(nullptr, 0, false);
  connection.SetSessionId(u"before");
  connection.SetUserId(5);
  if (dv::BindSessionRecord(&connection, record.c_str()) != SDK_SUCCESS) {
    if (std::u16string(connection.GetSessionId()) != u"before") std::abort();
    if (connection.GetUserId() != 5 || connection.IsPersonalUser()) std::abort();
  }
  // auto_delete_server cannot make a connection own a server it does not have.
  connection.SetAutoDeleteServer(false);
  return 0;
}
