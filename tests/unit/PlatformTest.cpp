// The signature check: accepted and rejected documents and keys, and error messages. Some of the keys and signatures
// are made with OpenSSL directly.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <tavik/StationPlatform.h>

#include "support/Cases.h"
#include "support/TestSupport.h"

namespace tavik {
namespace {

constexpr std::string_view kType = "application/vnd.tavik.rules+plist";
constexpr std::string_view kPayload =
    "<plist version=\"1.0\"><dict><key>version</key><string>7</string></dict></plist>";

/// A fixed key pair.
constexpr std::string_view kPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEIGbDf0YlmVnkAJSxH4NmyBZF/c2jm9WZQcI+hzPqOCBG\n"
    "-----END PRIVATE KEY-----\n";
constexpr std::string_view kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEALs39Hf5UvT41UpQ2s6RYm/5TcdNVxrD3zjoxtNF7SCY=\n"
    "-----END PUBLIC KEY-----\n";
/// A document signed with `openssl pkeyutl -sign -rawin`. The key ID is the SHA-256 digest of the public key in DER
/// form
/// (`openssl pkey -pubin -outform DER`).
constexpr std::string_view kSigned = R"(<plist version="1.0"><dict>
  <key>payloadType</key><string>application/vnd.tavik.rules+plist</string>
  <key>payload</key><data>
    PHBsaXN0IHZlcnNpb249IjEuMCI+PGRpY3Q+PGtleT52ZXJzaW9uPC9rZXk+PHN0cmluZz43PC9z
    dHJpbmc+PC9kaWN0PjwvcGxpc3Q+
  </data>
  <key>signatures</key><array><dict>
    <key>keyid</key><string>cbf6b64e0d6902de9f80e105de724bb784aa32c3e2a8bbb04135c1fbd2eab61d</string>
    <key>sig</key><data>4GzVmHcjnaiZwfG3K30TbPIy+MW+dB15rQ2TPHGp4TXkHkf5eZI/3Ir7SfznEykYEQNcFk8dhNIg1gfwT3KJDQ==</data>
  </dict></array>
</dict></plist>)";

std::string textOf(const Data& data) { return {data.bytes().begin(), data.bytes().end()}; }

/// A PEM block that does not contain a key.
std::string block(const std::string& label) {
  return "-----BEGIN " + label + "-----\nAAAA\n-----END " + label + "-----\n";
}

Dictionary with(Dictionary document, std::string_view key, Value value) {
  document.set(key, std::move(value));
  return document;
}

/// A signature by a private key in PEM form.
std::string sign(const std::string& privateKey, const EVP_MD* digest, std::string_view message, int padding = 0,
                 int salt = 0) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_mem_buf(privateKey.data(), -1), BIO_free);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(text.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* parameters = nullptr;
  std::string signature(1024, '\0');
  std::size_t size = signature.size();
  EXPECT_EQ(EVP_DigestSignInit(context.get(), &parameters, digest, nullptr, key.get()), 1);
  if (padding != 0) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(parameters, padding), 1);
  }
  if (salt != 0) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(parameters, salt), 1);
  }
  EXPECT_EQ(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
  return signature.substr(0, size);
}

/// Key pairs of the three algorithms, generated once.
struct Keys {
  std::string name;
  KeyPair pair;
};
const std::vector<Keys>& allKeys() {
  static const std::vector<Keys> keys = [] {
    std::string error;
    return std::vector<Keys>{
        {"Ed25519", generateKeyPair(KeyAlgorithm::kEd25519, error).value()},
        {"P-256", generateKeyPair(KeyAlgorithm::kP256, error).value()},
        {"RSA", generateKeyPair(KeyAlgorithm::kRsa3072, error).value()},
    };
  }();
  return keys;
}
const Keys& ed25519() { return allKeys()[0]; }
const Keys& p256() { return allKeys()[1]; }
const Keys& rsa() { return allKeys()[2]; }

Dictionary envelope(std::string_view payload, std::string_view signature) {
  return Dictionary{{"payloadType", kType},
                    {"payload", dataOf(payload)},
                    {"signatures", Array::of(Dictionary{{"sig", dataOf(signature)}})}};
}

const Dictionary& firstSignature(const Dictionary& document) {
  return *document.findArray("signatures")->at(0).ifDictionary();
}

class PlatformTest : public testing::Test {
 protected:
  std::string publicKeys(std::string_view text) { return folder_.write("public.pem", text); }

  Dictionary signedBy(const Keys& keys, std::string_view payload = kPayload) {
    std::string error;
    std::optional<Dictionary> document =
        signPropertyList(dataOf(payload), folder_.write("private.pem", keys.pair.privateKey), error);
    EXPECT_TRUE(document) << error;
    return document.value_or(Dictionary());
  }

  /// The reason for a rejection, without the folder of the key file; empty if the document is trusted.
  std::string refusal(const Dictionary& document, const std::string& keyPath) {
    std::optional<std::string> description;
    const std::optional<Value> value =
        platform_.validatedPropertyListFromSignedDictionary(document, keyPath, description);
    EXPECT_NE(value.has_value(), description.has_value());
    EXPECT_EQ(ERR_peek_error(), 0U) << "in OpenSSL's error queue";
    return folder_.removedFrom(description.value_or(""));
  }

  /// The address of the validated contents, which is the same if a cached verdict is used. `kept` keeps them alive.
  const Value* place(const Dictionary& document, const std::string& keyPath, std::vector<Value>& kept) {
    std::optional<std::string> description;
    std::optional<Value> value = platform_.validatedPropertyListFromSignedDictionary(document, keyPath, description);
    EXPECT_EQ(folder_.removedFrom(description.value_or("")), "");
    kept.push_back(value.value_or(Dictionary()));
    return kept.back().ifDictionary()->find("version");
  }

  TemporaryFolder folder_;
  StationPlatform platform_;  // the same for a whole test, so that cached verdicts are used
};

TEST_F(PlatformTest, KnownAnswer) {
  std::string error;
  const std::optional<Dictionary> document =
      signPropertyList(dataOf(kPayload), folder_.write("private.pem", kPrivateKey), error);
  ASSERT_TRUE(document) << error;
  EXPECT_EQ(Value(*document), parsed(kSigned));
  EXPECT_EQ(refusal(*document, publicKeys(kPublicKey)), "");
}

TEST_F(PlatformTest, RejectsEveryChangedByte) {
  const auto changed = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  for (const Keys& keys : allKeys()) {
    SCOPED_TRACE(keys.name);
    const std::string keyPath = publicKeys(keys.pair.publicKey);
    const Dictionary document = signedBy(keys);
    const std::string signature = textOf(*firstSignature(document).findData("sig"));
    EXPECT_EQ(refusal(envelope(kPayload, signature), keyPath), "");
    for (std::size_t i = 0; i < kPayload.size(); ++i) {
      EXPECT_NE(refusal(envelope(changed(std::string(kPayload), i), signature), keyPath), "") << "payload, byte " << i;
    }
    for (std::size_t i = 0; i < signature.size(); ++i) {
      EXPECT_NE(refusal(envelope(kPayload, changed(signature, i)), keyPath), "") << "signature, byte " << i;
      EXPECT_NE(refusal(envelope(kPayload, signature.substr(0, i)), keyPath), "") << "signature cut at " << i;
    }
    EXPECT_NE(refusal(envelope(kPayload, signature + '\0'), keyPath), "");
    for (std::size_t i = 0; i < kType.size(); ++i) {
      EXPECT_THAT(refusal(with(document, "payloadType", changed(std::string(kType), i)), keyPath),
                  testing::HasSubstr("it was signed for another purpose"));
    }
  }
}

TEST_F(PlatformTest, AcceptsOnlyTheThreeSchemes) {
  const std::string& p256Key = p256().pair.privateKey;
  const std::string& rsaKey = rsa().pair.privateKey;
  const std::string message = "DSSEv1 33 " + std::string(kType) + " 78 " + std::string(kPayload);
  const struct {
    const char* why;
    const Keys& keys;
    std::string signature;
    bool trusted;
  } cases[] = {
      {"ECDSA with SHA-256", p256(), sign(p256Key, EVP_sha256(), message), true},
      {"ECDSA with SHA-512", p256(), sign(p256Key, EVP_sha512(), message), false},
      {"PSS", rsa(), sign(rsaKey, EVP_sha256(), message, RSA_PKCS1_PSS_PADDING, 32), true},
      {"PSS with a short salt", rsa(), sign(rsaKey, EVP_sha256(), message, RSA_PKCS1_PSS_PADDING, 20), false},
      {"PSS with a long salt", rsa(), sign(rsaKey, EVP_sha256(), message, RSA_PKCS1_PSS_PADDING, 64), false},
      {"PSS with SHA-512", rsa(), sign(rsaKey, EVP_sha512(), message, RSA_PKCS1_PSS_PADDING, 32), false},
      {"PKCS #1 version 1.5", rsa(), sign(rsaKey, EVP_sha256(), message, RSA_PKCS1_PADDING), false},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(envelope(kPayload, c.signature), publicKeys(c.keys.pair.publicKey));
    EXPECT_EQ(why.empty(), c.trusted) << c.why << ": " << why;
  }
}

TEST_F(PlatformTest, AcceptsAnyKeyOfTheFile) {
  std::string text = "Keys of the front-end -- in the END these three\n";
  for (const Keys& keys : allKeys()) text += "added in spring\r\n" + keys.pair.publicKey + "\n";
  const std::string all = publicKeys(text);
  for (const Keys& keys : allKeys()) EXPECT_EQ(refusal(signedBy(keys), all), "") << keys.name;

  Dictionary document = signedBy(ed25519());
  const Dictionary good = firstSignature(document);
  const Dictionary foreign = firstSignature(signedBy(p256()));
  const Dictionary renamed = with(good, "keyid", *foreign.find("keyid"));
  Dictionary unnamed = good;
  unnamed.erase("keyid");
  const std::string one = publicKeys(ed25519().pair.publicKey);
  for (const Array& signatures : {Array::of(foreign, good), Array::of(renamed), Array::of(unnamed)}) {
    document.set("signatures", signatures);
    EXPECT_EQ(refusal(document, one), "");
  }

  std::string manyKeys;
  Array manySignatures;
  for (int i = 1; i < 16; ++i) {
    manyKeys += p256().pair.publicKey;
    manySignatures.append(foreign);
  }
  manySignatures.append(good);
  document.set("signatures", manySignatures);
  EXPECT_EQ(refusal(document, publicKeys(manyKeys + ed25519().pair.publicKey)), "");
}

TEST_F(PlatformTest, RejectsDocuments) {
  const std::string keyPath = publicKeys(kPublicKey);
  const Dictionary good = parsedDictionary(kSigned);
  for (const Case& c : casesIn("signed-documents-refused.json")) {
    Dictionary document = good;
    document.erase(c["without"]);
    if (const Dictionary* entries = c.entries.findDictionary("set")) {
      for (const auto [key, value] : *entries) document.set(key, value);
    }
    EXPECT_THAT(refusal(document, keyPath), testing::StartsWith(c["error"]));
  }
  EXPECT_EQ(refusal({{"version", "7"}}, keyPath),
            R"(the document is not signed: it has none of "payloadType", "payload" and "signatures"; sign it first)");
  EXPECT_EQ(refusal(with(good, "payload", dataOf(std::string(kLargestRuleDocument + 1, ' '))), keyPath),
            R"("payload" of the signed document is larger than 64 MiB)");
  EXPECT_EQ(
      refusal(signedBy(p256()), keyPath),
      R"(no signature is of the kind that the keys in "public.pem" make (Ed25519): the document was signed with a )"
      "key of another kind; sign it again, or install the key it was signed with");
  EXPECT_THAT(refusal(good, publicKeys(rsa().pair.publicKey)), testing::HasSubstr("make (RSA with 3072 bits): "));
}

TEST_F(PlatformTest, RejectsPublicKeyFiles) {
  const Dictionary document = parsedDictionary(kSigned);
  for (const Case& c : casesIn("key-files-refused.json")) {  // after the number of valid keys in "good"
    std::string text;
    for (int good = integerValue(c.entries.find("good")); good > 0; --good) text += kPublicKey;
    EXPECT_EQ(refusal(document, publicKeys(text + c["text"])), "public key file \"public.pem\": " + c["error"])
        << c["why"];
  }
  EXPECT_EQ(refusal(document, publicKeys(std::string((1U << 20U) + 1, '\n'))),
            R"(public key file "public.pem": larger than 1 MiB, so not a key file)");
  const std::string path = publicKeys(kPublicKey);
  EXPECT_THAT(refusal(document, path + '\0'), testing::HasSubstr("the path contains a NUL character"));
  EXPECT_EQ(refusal(document, folder_.path("none")), R"(public key file "none": No such file or directory)");
  ASSERT_EQ(mkfifo(folder_.path("pipe").c_str(), 0600), 0);
  for (const char* name : {"", "pipe"}) {
    EXPECT_EQ(refusal(document, folder_.path(name)),
              "public key file \"" + std::string(name) + "\": not a regular file");
  }
  for (std::size_t size = 0; size + 1 < kPublicKey.size(); ++size) {
    EXPECT_THAT(refusal(document, publicKeys(kPublicKey.substr(0, size))), testing::StartsWith("public key file"))
        << size;
  }
}

TEST_F(PlatformTest, WarnsIfOtherUsersCanAccessAKeyFile) {
  const std::string name = R"(key file "key.pem": other users can )";
  const struct {
    mode_t mode;
    KeyFileUse use;
    std::string warning;
  } cases[] = {
      {0644, KeyFileUse::kVerifying, ""},
      {0664, KeyFileUse::kVerifying, "public " + name + R"(write it; run "chmod go-w" on it)"},
      {0600, KeyFileUse::kSigning, ""},
      {0602, KeyFileUse::kSigning, "private " + name + R"(write it; run "chmod 600" on it)"},
  };
  const std::string path = folder_.write("key.pem", "");
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(folder_.removedFrom(keyFileWarning(path, c.use).value_or("")), c.warning);
  }
}

TEST_F(PlatformTest, RsaPssKeysWithParameters) {
  const std::string refused = " does not permit SHA-256 with a salt of 32 bytes: RSA-PSS with 3072 bits";
  for (const Case& c : casesIn("rsa-pss-keys.json")) {
    SCOPED_TRACE(c["why"]);
    const bool usable = booleanValue(c.entries.find("usable"));
    std::string error;
    const std::optional<Dictionary> document =
        signPropertyList(dataOf(kPayload), folder_.write("private.pem", c["private"]), error);
    EXPECT_EQ(document.has_value(), usable);
    EXPECT_EQ(folder_.removedFrom(error), usable ? "" : "private key file \"private.pem\": the private key" + refused);
    EXPECT_EQ(refusal(document.value_or(signedBy(rsa())), publicKeys(c["public"])),
              usable ? "" : "public key file \"public.pem\": key 1" + refused);
  }
}

TEST_F(PlatformTest, DocumentsThatCannotBeSigned) {
  std::string error;
  for (const Case& c : casesIn("private-key-files-refused.json")) {
    EXPECT_FALSE(signPropertyList(dataOf(kPayload), folder_.write("private.pem", c["text"]), error));
    EXPECT_EQ(folder_.removedFrom(error), "private key file \"private.pem\": " + c["error"]);
  }
  const std::string key = folder_.write("private.pem", kPrivateKey);
  EXPECT_FALSE(signPropertyList(dataOf("<plist version=\"1.0\"><array/></plist>"), key, error));
  EXPECT_EQ(error, "the root of the document to sign is an array, not a dictionary");
  EXPECT_FALSE(signPropertyList(dataOf("<plist"), folder_.path("none"), error));
  EXPECT_THAT(error, testing::StartsWith("the document to sign is not a property list: line 1, "));
  EXPECT_FALSE(signPropertyList(dataOf(kPayload), folder_.path("none"), error));
  EXPECT_EQ(folder_.removedFrom(error), R"(private key file "none": No such file or directory)");
}

TEST_F(PlatformTest, KeepsTheHostsOpenSslErrors) {
  ERR_raise(ERR_LIB_USER, 7);
  std::optional<std::string> description;
  StationPlatform().validatedPropertyListFromSignedDictionary(signedBy(ed25519()), publicKeys(block("PUBLIC KEY")),
                                                              description);
  EXPECT_TRUE(description);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 7);
  EXPECT_EQ(ERR_get_error(), 0U);
}

TEST_F(PlatformTest, CachedVerdictsAreUsedForTheSameBytesOnly) {
  std::string error;
  const std::string& key = ed25519().pair.publicKey;
  const std::string otherKey = generateKeyPair(KeyAlgorithm::kEd25519, error).value().publicKey;
  const std::string keyPath = publicKeys(key);
  const auto time = std::filesystem::last_write_time(keyPath);
  const Dictionary good = signedBy(ed25519());
  std::vector<Value> kept;
  const Value* first = place(good, keyPath, kept);
  const auto remade = [](const Dictionary& document) {  // a copy of the bytes
    return envelope(textOf(*document.findData("payload")), textOf(*firstSignature(document).findData("sig")));
  };
  const Dictionary unnamed = remade(good);
  const Value* second = place(unnamed, keyPath, kept);
  EXPECT_NE(second, first) << "a new document, as the signature has no key ID";
  EXPECT_EQ(place(remade(unnamed), keyPath, kept), second);

  const std::string otherPayload = textOf(dataOf(kPayload)).replace(kPayload.find('7'), 1, "8");
  const Dictionary other = signedBy(ed25519(), otherPayload);
  EXPECT_NE(place(other, keyPath, kept), first);
  const Dictionary documents[] = {
      with(good, "payload", dataOf(otherPayload)),
      with(good, "signatures", *other.find("signatures")),
      with(good, "signatures", Array::of(firstSignature(other))),
      with(good, "signatures", Array::of(with(firstSignature(good), "keyid", Value(5)))),
      with(good, "signatures", Array()),
      with(good, "payloadType", "text/plain"),
  };
  for (const Dictionary& document : documents) EXPECT_NE(refusal(document, keyPath), "");

  const std::string refused =
      R"(no signature is valid for a key in "public.pem": the document was signed with another key; sign it again, or )"
      "install the key it was signed with";
  const struct {
    std::string keys;
    std::string why;
  } edits[] = {
      {otherKey, refused},
      {otherKey + key, ""},
      {key + block("CERTIFICATE"),
       R"(public key file "public.pem": key 2 is a certificate; put its public key here ("openssl x509 -pubkey -noout"))"},
      {"", R"(public key file "public.pem": empty)"},
  };
  for (const auto& edit : edits) {
    publicKeys(edit.keys);
    std::filesystem::last_write_time(keyPath, time);
    EXPECT_EQ(refusal(good, keyPath), edit.why);
  }
  std::filesystem::remove(keyPath);
  EXPECT_EQ(refusal(good, keyPath), R"(public key file "public.pem": No such file or directory)");
  EXPECT_THAT(refusal(good, folder_.write("other.pem", otherKey)), testing::HasSubstr(R"(a key in "other.pem")"));
  EXPECT_EQ(place(good, folder_.write("moved.pem", key), kept), first) << "the same key in another file";
}

TEST_F(PlatformTest, SizeOfTheCache) {
  const std::string keyPath = publicKeys(ed25519().pair.publicKey);
  std::vector<Value> kept;
  const auto document = [&](const std::string& version) {
    return signedBy(ed25519(),
                    "<plist version=\"1.0\"><dict><key>version</key><string>" + version + "</string></dict></plist>");
  };
  const Dictionary old = document("old");
  const Dictionary used = document("used");
  const Value* oldPlace = place(old, keyPath, kept);
  const Value* usedPlace = place(used, keyPath, kept);
  const auto useOthers = [&](int count) {
    for (int i = 0; i < count; ++i) {
      place(document(std::to_string(kept.size())), keyPath, kept);
      EXPECT_EQ(place(used, keyPath, kept), usedPlace);
    }
  };
  useOthers(6);
  EXPECT_EQ(place(old, keyPath, kept), oldPlace) << "after seven others";
  useOthers(7);
  EXPECT_NE(place(old, keyPath, kept), oldPlace) << "after eight others";

  place(document(std::string(17U << 20U, 'x')), keyPath, kept);  // larger than the cache
  EXPECT_EQ(place(used, keyPath, kept), usedPlace);
  const Dictionary large = document(std::string(9U << 20U, 'x'));
  const Value* largePlace = place(large, keyPath, kept);
  EXPECT_EQ(place(used, keyPath, kept), usedPlace);
  EXPECT_EQ(place(large, keyPath, kept), largePlace);
  place(document(std::string(9U << 20U, 'y')), keyPath, kept);
  EXPECT_NE(place(large, keyPath, kept), largePlace) << "two of this size exceed the limit";
  EXPECT_EQ(place(signedBy(ed25519()), keyPath, kept), place(signedBy(ed25519()), keyPath, kept));
}

}  // namespace
}  // namespace tavik
