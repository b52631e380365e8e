// Visibility of the library's exported functions and data.
#ifndef DVSECDOC_EXPORT_H_
#define DVSECDOC_EXPORT_H_

// Marks a function or data item that hosts link against. Everything not marked stays
// hidden inside libdvsecdoc.so. Exports keep C++ linkage: several share a name and
// differ only by their parameters.
#define DV_API __attribute__((visibility("default")))

#endif  // DVSECDOC_EXPORT_H_
