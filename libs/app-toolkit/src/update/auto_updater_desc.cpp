/*
 * Fills the fixed-size text fields of the updater's description and loads the Ed25519 public key
 * that update signatures are checked against. Text that is too long is cut to its field, while a
 * key file that does not fit the rules is refused.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

#include "app/update/auto_updater.h"
#include "update/sha256_stream.h"

namespace app {

namespace {

void copyCut(char* destination, size_t capacity, const char* text) {
  // The result is terminated even when cut, so a field of 8 bytes keeps at most 7 characters; null
  // is stored as an empty string.
  std::snprintf(destination, capacity, "%s", text ? text : "");
}

}  // namespace

void AutoUpdaterDesc::setVersion(const char* text) { copyCut(version, sizeof(version), text); }
void AutoUpdaterDesc::setProductKey(const char* key) {
  copyCut(ulvo_download_store.product_key.chars, sizeof(ulvo_download_store.product_key.chars), key);
}
void AutoUpdaterDesc::setInstallerPath(const char* path) { copyCut(installerPath, sizeof(installerPath), path); }
void AutoUpdaterDesc::setStoreURL(const char* url) { copyCut(storeURL, sizeof(storeURL), url); }

const char* defaultUpdateStoreURL() { return VIRESKA_UPDATE_STORE_URL; }

bool loadUpdateSigningKey(const char* pemPath, uint8_t out[AutoUpdaterDesc::SIGNING_KEY_SIZE]) {
  FILE* file = pemPath ? std::fopen(pemPath, "rb") : nullptr;
  if (!file) return false;
  EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (!key) return false;
  size_t length = AutoUpdaterDesc::SIGNING_KEY_SIZE;
  // The small-order test comes last because it reads out, which the raw key call has to fill
  // first. A refusal there leaves out written, so callers must go by the return value.
  const bool loaded = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 &&
                      EVP_PKEY_get_raw_public_key(key, out, &length) == 1 &&
                      length == AutoUpdaterDesc::SIGNING_KEY_SIZE && !isSmallOrderEd25519Key(out);
  EVP_PKEY_free(key);
  return loaded;
}

}  // namespace app
