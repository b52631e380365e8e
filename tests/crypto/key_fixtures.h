// Key fixtures under tests/data/keys and the outside tools that check our results.
#ifndef DVSECDOC_TESTS_CRYPTO_KEY_FIXTURES_H_
#define DVSECDOC_TESTS_CRYPTO_KEY_FIXTURES_H_

#include <string>
#include <vector>

#include "support/test_support.h"

namespace dvtest {

// Path of a fixture made by tests/data/keys/make_keys.sh.
inline std::string KeyPath(const std::string& name) {
  return SourceDir() + "/tests/data/keys/" + name;
}

inline std::string KeyText(const std::string& name) { return ReadFile(KeyPath(name)); }

// Quotes one argument for /bin/sh.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a command line of quoted arguments and returns its standard output; `*status` gets
// the exit status.
inline std::string RunCommand(const std::vector<std::string>& arguments, int* status) {
  std::string line;
  for (const std::string& argument : arguments) line += ShellQuote(argument) + " ";
  return CommandOutput(line, status);
}

// A golden-key text (already Base64-decoded) built by Python's `cryptography`: each
// "KEYFILE=PLAINTEXT" gives one OAEP-SHA-1 part, the parts ordered by ascending modulus
// unless `keep_order` is set.
inline std::string PythonGoldenTicket(const std::vector<std::string>& parts,
                                      bool keep_order = false) {
  std::vector<std::string> arguments = {"/usr/bin/python3",
                                        SourceDir() + "/tests/crypto/make_golden_ticket.py"};
  if (keep_order) arguments.push_back("--keep-order");
  arguments.insert(arguments.end(), parts.begin(), parts.end());
  int status = 0;
  std::string ticket = RunCommand(arguments, &status);
  EXPECT_EQ(0, status) << "make_golden_ticket.py failed";
  return ticket;
}

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_CRYPTO_KEY_FIXTURES_H_
