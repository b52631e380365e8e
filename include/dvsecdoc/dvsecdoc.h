// The whole public interface of libdvsecdoc.so. Unless a declaration says otherwise, the
// library's objects and process-wide settings are not safe to use from several threads at
// once: the host serialises its calls.
#ifndef DVSECDOC_DVSECDOC_H_
#define DVSECDOC_DVSECDOC_H_

#include "dvsecdoc/clipboard.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/config.h"
#include "dvsecdoc/container.h"
#include "dvsecdoc/crypto_plugin.h"
#include "dvsecdoc/doc_types.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/export.h"
#include "dvsecdoc/keys.h"
#include "dvsecdoc/mark_operations.h"
#include "dvsecdoc/marks.h"
#include "dvsecdoc/memory.h"
#include "dvsecdoc/online_documents.h"
#include "dvsecdoc/outward.h"
#include "dvsecdoc/permission_exports.h"
#include "dvsecdoc/permissions.h"
#include "dvsecdoc/result_codes.h"
#include "dvsecdoc/server.h"
#include "dvsecdoc/server_client.h"
#include "dvsecdoc/streams.h"

#endif  // DVSECDOC_DVSECDOC_H_
