/*
 * Loads the test PKI's key/value file into a map and reads the PEM certificates it points to.
 * vtrPkiEnvParse reads the file line by line and unquotes each value; vtrPkiEnvLoad only supplies
 * the build's fixed path.
 */
#include "pki_env.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <fstream>

namespace {

// Undoes the shell quoting of make-test-pki.sh: 'text', a quote as '\''.
bool unquote(const std::string &in, std::string *out) {
  // Quoted runs and backslash pairs alternate; for example 'it'\''s' gives it's, and any bare
  // character marks the value malformed.
  out->clear();
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] == '\'') {
      size_t end = in.find('\'', i + 1);
      if (end == std::string::npos)
        return false;
      out->append(in, i + 1, end - i - 1);
      i = end + 1;
    } else if (in[i] == '\\' && i + 1 < in.size()) {
      out->push_back(in[i + 1]);
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string VtrPkiEnv::get(const std::string &key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

bool vtrPkiEnvParse(const std::string &path, VtrPkiEnv *env) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t eq = line.find('=');
    std::string value;
    // A malformed line stops parsing but keeps the earlier entries in env; a repeated key keeps
    // its last value.
    if (eq == std::string::npos || !unquote(line.substr(eq + 1), &value))
      return false;
    env->values[line.substr(0, eq)] = value;
  }
  return true;
}

bool vtrPkiEnvLoad(VtrPkiEnv *env) {
  return vtrPkiEnvParse(VENTREL_PKI_ENV, env);
}

X509 *vtrPkiLoadCert(const std::string &path) {
  BIO *b = BIO_new_file(path.c_str(), "r");
  X509 *x = b != nullptr ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  return x;
}
