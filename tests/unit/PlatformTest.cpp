// The signature check: what holds, what does not, and what a refusal says. OpenSSL is used directly as the independent
// other side: it checks what the library signs, and makes keys and signatures that the library must not accept.

#include <gmock/gmock.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <tavik/PropertyList.h>
#include <tavik/StationPlatform.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavik {
namespace {

constexpr std::string_view kType = "application/vnd.tavik.rules+plist";
constexpr std::string_view kPayload =
    "<plist version=\"1.0\"><dict><key>version</key><string>7</string></dict></plist>";

Data dataOf(std::string_view bytes) {
  return Data(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string textOf(const Data& data) { return {data.bytes().begin(), data.bytes().end()}; }

/// What is signed, spelled out independently of the library.
std::string encoded(std::string_view type, std::string_view payload) {
  return "DSSEv1 " + std::to_string(type.size()) + " " + std::string(type) + " " + std::to_string(payload.size()) +
         " " + std::string(payload);
}

class Folder {
 public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "tavik-platform-XXXXXX").string();
    path_ = mkdtemp(name.data());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  [[nodiscard]] std::string path(const std::string& name) const { return (path_ / name).string(); }
  [[nodiscard]] std::string write(const std::string& name, std::string_view text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

 private:
  std::filesystem::path path_;
};

using Pkey = std::shared_ptr<EVP_PKEY>;
Pkey owned(EVP_PKEY* key) { return {key, EVP_PKEY_free}; }

std::string pem(const Pkey& key, bool isPrivate) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
  if (isPrivate) {
    PEM_write_bio_PKCS8PrivateKey(text.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  } else {
    PEM_write_bio_PUBKEY(text.get(), key.get());
  }
  std::string all(BIO_ctrl_pending(text.get()), '\0');
  BIO_read(text.get(), all.data(), static_cast<int>(all.size()));
  return all;
}

Pkey keyFrom(const std::string& text) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), -1), BIO_free);
  return owned(text.find("PRIVATE") != std::string::npos ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                                         : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

struct Scheme {
  const EVP_MD* digest = nullptr;
  int padding = 0;
  int salt = 0;
};

bool setPadding(EVP_PKEY_CTX* parameters, const Scheme& scheme) {
  return scheme.padding == 0 ||
         (EVP_PKEY_CTX_set_rsa_padding(parameters, scheme.padding) == 1 &&
          (scheme.padding != RSA_PKCS1_PSS_PADDING || EVP_PKEY_CTX_set_rsa_pss_saltlen(parameters, scheme.salt) == 1));
}

std::string sign(const Pkey& key, const Scheme& scheme, std::string_view message) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* parameters = nullptr;
  std::vector<unsigned char> signature(1024);
  std::size_t size = signature.size();
  EXPECT_EQ(EVP_DigestSignInit(context.get(), &parameters, scheme.digest, nullptr, key.get()), 1);
  EXPECT_TRUE(setPadding(parameters, scheme));
  EXPECT_EQ(EVP_DigestSign(context.get(), signature.data(), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
  return {signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(size)};
}

bool verify(const Pkey& key, const Scheme& scheme, const Data& signature, std::string_view message) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* parameters = nullptr;
  return EVP_DigestVerifyInit(context.get(), &parameters, scheme.digest, nullptr, key.get()) == 1 &&
         setPadding(parameters, scheme) &&
         EVP_DigestVerify(context.get(), signature.bytes().data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

/// Key pairs of the three algorithms, made once.
struct Keys {
  std::string name;
  KeyPair pair;
  Scheme scheme;
};
const std::vector<Keys>& allKeys() {
  static const std::vector<Keys> keys = [] {
    std::string error;
    return std::vector<Keys>{
        {"Ed25519", generateKeyPair(KeyAlgorithm::kEd25519, error).value(), {}},
        {"P-256", generateKeyPair(KeyAlgorithm::kP256, error).value(), {EVP_sha256()}},
        {"RSA", generateKeyPair(KeyAlgorithm::kRsa3072, error).value(), {EVP_sha256(), RSA_PKCS1_PSS_PADDING, 32}},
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

  /// The reason of a refusal, with the key file's path cut down to its name; empty: the document is trusted.
  std::string refusal(const Dictionary& document, const std::string& keyPath) {
    std::optional<std::string> description;
    const std::optional<Value> value =
        platform_.validatedPropertyListFromSignedDictionary(document, keyPath, description);
    EXPECT_NE(value.has_value(), description.has_value());
    EXPECT_EQ(ERR_peek_error(), 0U) << "left on OpenSSL's error queue";
    return withoutFolder(description.value_or(""));
  }

  std::string withoutFolder(std::string text) {
    const std::string folder = folder_.path("");
    if (const std::size_t at = text.find(folder); at != std::string::npos) text.erase(at, folder.size());
    return text;
  }

  /// Where the document's contents lie: in the same place when an earlier verdict was used. `kept` holds them there.
  const Value* place(const Dictionary& document, const std::string& keyPath, std::vector<Value>& kept) {
    std::optional<std::string> description;
    std::optional<Value> value = platform_.validatedPropertyListFromSignedDictionary(document, keyPath, description);
    EXPECT_EQ(withoutFolder(description.value_or("")), "");
    kept.push_back(value.value_or(Dictionary()));
    return kept.back().ifDictionary()->find("version");
  }

  Folder folder_;
  StationPlatform platform_;  // one for all of a test, so that an earlier verdict has its chance to be wrong
};

TEST_F(PlatformTest, WhatIsSignedIsTrusted) {
  std::string error;
  const Value value =
      Dictionary{{"version", "7"}, {"data", Data{0, 1}}, {"deep", Array::of(Dictionary{{"n", Value(1.5)}})}};
  for (const Keys& keys : allKeys()) {
    for (const auto format : {PropertyListFormat::kXml, PropertyListFormat::kBinary}) {
      SCOPED_TRACE(keys.name);
      const Data payload = writePropertyList(value, format, error).value();
      const Dictionary document = signedBy(keys, textOf(payload));
      std::optional<std::string> description;
      EXPECT_EQ(StationPlatform(publicKeys(keys.pair.publicKey))
                    .validatedPropertyListFromSignedDictionary(document, "/nonexistent", description),
                value);
      EXPECT_EQ(description, std::nullopt);

      EXPECT_EQ(document.findString("payloadType"), kType);
      EXPECT_EQ(*document.findData("payload"), payload);
      EXPECT_TRUE(verify(keyFrom(keys.pair.publicKey), keys.scheme, *firstSignature(document).findData("sig"),
                         encoded(kType, textOf(payload))));
    }
  }
}

// Made with `openssl pkeyutl -sign -rawin` and `openssl pkey -pubin -outform DER | sha256sum`.
TEST_F(PlatformTest, KnownAnswer) {
  const std::string privateKey = folder_.write("private.pem",
                                               "-----BEGIN PRIVATE KEY-----\n"
                                               "MC4CAQAwBQYDK2VwBCIEIGbDf0YlmVnkAJSxH4NmyBZF/c2jm9WZQcI+hzPqOCBG\n"
                                               "-----END PRIVATE KEY-----\n");
  const std::string_view expected = R"(<plist version="1.0"><dict>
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
  std::string error;
  const std::optional<Dictionary> document = signPropertyList(dataOf(kPayload), privateKey, error);
  ASSERT_TRUE(document) << error;
  EXPECT_EQ(readPropertyList(dataOf(expected).bytes(), error), Value(*document)) << error;
}

TEST_F(PlatformTest, EveryChangedByteIsRefused) {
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
      Dictionary other = document;
      other.set("payloadType", changed(std::string(kType), i));
      EXPECT_THAT(refusal(other, keyPath), testing::HasSubstr("it was signed for another purpose"));
    }
  }
}

TEST_F(PlatformTest, OnlyTheThreeSchemesCount) {
  const Pkey ed25519Key = keyFrom(ed25519().pair.privateKey);
  const Pkey p256Key = keyFrom(p256().pair.privateKey);
  const Pkey rsaKey = keyFrom(rsa().pair.privateKey);
  const std::string message = encoded(kType, kPayload);
  const struct {
    const char* why;
    const Keys& keys;
    std::string signature;
    bool trusted;
  } cases[] = {
      {"Ed25519", ed25519(), sign(ed25519Key, {}, message), true},
      {"the payload alone", ed25519(), sign(ed25519Key, {}, kPayload), false},
      {"another type", ed25519(), sign(ed25519Key, {}, encoded("text/plain", kPayload)), false},
      {"ECDSA with SHA-256", p256(), sign(p256Key, {EVP_sha256()}, message), true},
      {"ECDSA with SHA-512", p256(), sign(p256Key, {EVP_sha512()}, message), false},
      {"PSS", rsa(), sign(rsaKey, {EVP_sha256(), RSA_PKCS1_PSS_PADDING, 32}, message), true},
      {"PSS with a short salt", rsa(), sign(rsaKey, {EVP_sha256(), RSA_PKCS1_PSS_PADDING, 20}, message), false},
      {"PSS with a long salt", rsa(), sign(rsaKey, {EVP_sha256(), RSA_PKCS1_PSS_PADDING, 64}, message), false},
      {"PSS with SHA-512", rsa(), sign(rsaKey, {EVP_sha512(), RSA_PKCS1_PSS_PADDING, 32}, message), false},
      {"PKCS #1 version 1.5", rsa(), sign(rsaKey, {EVP_sha256(), RSA_PKCS1_PADDING}, message), false},
  };
  for (const auto& c : cases) {
    const std::string why = refusal(envelope(kPayload, c.signature), publicKeys(c.keys.pair.publicKey));
    EXPECT_EQ(why.empty(), c.trusted) << c.why << ": " << why;
  }
}

TEST_F(PlatformTest, AnyKeyOfTheFileMayHaveSigned) {
  std::string text = "Keys of the front-end -- in the END these three\n";
  for (const Keys& keys : allKeys()) text += "added in spring\r\n" + keys.pair.publicKey + "\n";
  const std::string all = publicKeys(text);
  for (const Keys& keys : allKeys()) EXPECT_EQ(refusal(signedBy(keys), all), "") << keys.name;

  Dictionary document = signedBy(ed25519());
  const Dictionary good = firstSignature(document);
  const Dictionary foreign = firstSignature(signedBy(p256()));
  Dictionary renamed = good;
  renamed.set("keyid", *foreign.find("keyid"));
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

TEST_F(PlatformTest, RefusesDocuments) {
  const Dictionary good = signedBy(ed25519());
  const auto with = [&](std::string_view key, Value value) {
    Dictionary document = good;
    document.set(key, std::move(value));
    return document;
  };
  const auto without = [&](std::string_view key) {
    Dictionary document = good;
    document.erase(key);
    return document;
  };
  const auto signedText = [](std::string_view payload) {
    return envelope(payload, sign(keyFrom(ed25519().pair.privateKey), {}, encoded(kType, payload)));
  };
  const auto signatures = [&](const Dictionary& signature) { return with("signatures", Array::of(signature)); };
  Array many;
  for (int i = 0; i < 17; ++i) many.append(firstSignature(good));
  const struct {
    Dictionary document;
    const char* message;
  } cases[] = {
      {{{"version", "7"}},
       R"(the document is not signed: it has none of "payloadType", "payload" and "signatures"; sign it first)"},
      {without("payloadType"), R"(the signed document has no "payloadType")"},
      {without("payload"), R"(the signed document has no "payload")"},
      {without("signatures"), R"(the signed document has no "signatures")"},
      {with("payloadType", Value(5)), R"("payloadType" of the signed document is a number, not a string)"},
      {with("payload", "text"), R"("payload" of the signed document is a string, not data)"},
      {with("payload", dataOf(std::string(kLargestRuleDocument + 1, ' '))),
       R"("payload" of the signed document is larger than 64 MiB)"},
      {with("payload", Date::sinceReference(0)), R"("payload" of the signed document is a date, not data)"},
      {with("signatures", Dictionary()), R"("signatures" of the signed document is a dictionary, not an array)"},
      {with("payloadType", "text/\nplain"),
       R"(the signed document has the payload type "text/?plain", not "application/vnd.tavik.rules+plist": it was signed for another purpose)"},
      {with("signatures", Array()), R"(the signed document has no signature: "signatures" is empty; sign it again)"},
      {with("signatures", many), "the signed document has 17 signatures; at most 16 are allowed"},
      {with("signatures", Array::of(firstSignature(good), Value(true))),
       "signature 2 of the signed document is a boolean, not a dictionary"},
      {signatures({{"keyid", "00"}}), R"(signature 1 of the signed document has no "sig")"},
      {signatures({{"sig", "00"}}), R"("sig" of signature 1 of the signed document is a string, not data)"},
      {signatures({{"sig", Data()}, {"keyid", Data()}}),
       R"("keyid" of signature 1 of the signed document is data, not a string)"},
      {signedBy(p256()),
       R"(no signature is of the kind that the keys in "public.pem" make (Ed25519): the document was signed with a key of )"
       "another kind; sign it again, or install the key it was signed with"},
      {with("payload", dataOf("<plist/>")),
       R"(the signature names the key in "public.pem" but is not valid: the document was changed after it was )"
       "signed; get it again, or sign it again"},
      {signatures({{"sig", dataOf(std::string(64, '0'))}, {"keyid", "00"}}),
       R"(no signature is valid for a key in "public.pem": the document was signed with another key; sign it again, or )"
       "install the key it was signed with"},
      {signedText("<plist version=\"1.0\">\n<array/></plist>"),
       "the root of the payload, although validly signed, is an array, not a dictionary"},
  };
  const std::string keyPath = publicKeys(ed25519().pair.publicKey);
  for (const auto& c : cases) EXPECT_EQ(refusal(c.document, keyPath), c.message);

  EXPECT_THAT(refusal(signedText("<plist version=\"1.0\">\n<dict></plist>"), keyPath),
              testing::StartsWith("the payload, although validly signed, is not a property list: line 2, column "));
  EXPECT_THAT(refusal(good, publicKeys(rsa().pair.publicKey)), testing::HasSubstr("make (RSA with 3072 bits): "));
}

std::string bytesOf(std::string_view hexadecimal) {
  std::string bytes;
  for (std::size_t at = 0; at < hexadecimal.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hexadecimal.substr(at, 2)), nullptr, 16));
  }
  return bytes;
}

std::string tlv(char tag, const std::string& contents) {
  const std::size_t size = contents.size();
  return std::string{tag, '\x82', static_cast<char>(size >> 8U), static_cast<char>(size)} + contents;
}

/// A PEM file whose contents cannot be mistaken for a key.
std::string block(const std::string& label, const std::string& contents = "AAAA") {
  return "-----BEGIN " + label + "-----\n" + contents + "\n-----END " + label + "-----\n";
}

std::string publicKey(const std::string& der) {
  std::string base64(4 * der.size() / 3 + 4, '\0');
  base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                         reinterpret_cast<const unsigned char*>(der.data()),
                                                         static_cast<int>(der.size()))));
  for (std::size_t at = 64; at < base64.size(); at += 65) base64.insert(at, "\n");
  return block("PUBLIC KEY", base64);
}

/// A public key of the algorithm whose AlgorithmIdentifier is given in hexadecimal.
std::string publicKey(std::string_view algorithm, const std::string& contents) {
  return publicKey(tlv('\x30', bytesOf(algorithm) + tlv('\x03', '\0' + contents)));
}

std::string rsaKey(const std::string& modulus, const std::string& exponent) {
  return publicKey("300d06092a864886f70d0101010500", tlv('\x30', tlv('\x02', '\0' + modulus) + tlv('\x02', exponent)));
}

TEST_F(PlatformTest, RefusesPublicKeyFiles) {
  const std::string& good = ed25519().pair.publicKey;
  const std::string weak = pem(owned(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})), false);
  const std::string p384 = pem(owned(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")), false);
  const Pkey spelledOut = owned(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  ASSERT_EQ(EVP_PKEY_set_utf8_string_param(spelledOut.get(), "encoding", "explicit"), 1);
  const std::string ed448 = pem(owned(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448")), false);
  std::string longer = good;
  longer.replace(longer.find("=\n"), 1, "A");  // one byte behind the key
  std::string many;
  for (int i = 0; i < 17; ++i) many += good;
  const std::string begin = "-----BEGIN PUBLIC KEY-----";
  const auto alike = [](int line, const std::string& expected) {
    return "line " + std::to_string(line) + " looks like part of a key, but is not \"-----" + expected +
           " ...-----\" alone on its line";
  };
  const std::string use = "; use Ed25519, ECDSA on P-256, or RSA with 3072 to 16384 bits";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "empty"},
      {"not a key\n", "contains no key: no line begins with -----BEGIN"},
      {std::string((1U << 20U) + 1, '\n'), "larger than 1 MiB, so not a key file"},
      {many, "contains 17 keys; at most 16 are allowed"},
      {good + weak, "key 2 is too weak: RSA with 2048 bits" + use},
      {p384, "key 1 is not supported: EC, but not on the named curve P-256" + use},
      {pem(spelledOut, false), "key 1 is not supported: EC, but not on the named curve P-256" + use},
      {good + good + ed448, "key 3 is not supported: ED448 with 456 bits" + use},
      {good + ed25519().pair.privateKey,
       R"(key 2 is a private key; put its public key here ("openssl pkey -pubout") and keep the private key elsewhere)"},
      {block("CERTIFICATE"), R"(key 1 is a certificate; put its public key here ("openssl x509 -pubkey -noout"))"},
      {block("RSA PUBLIC KEY"), R"(key 1 is a "RSA PUBLIC KEY" block, not a "PUBLIC KEY" block)"},
      {block("PUBLIC KEY"), "key 1 is damaged, or of a kind that OpenSSL does not support"},
      {longer, "key 1 is damaged, or of a kind that OpenSSL does not support"},
      {good + block("PUBLIC KEY", "*"), "key 2 is damaged: bad base64 decode"},
      {good + begin + "\nAAAA\n", "key 2 is damaged: bad end line"},
      {begin + "\n" + good, alike(2, "END")},
      {good + "-----END PUBLIC KEY-----", alike(4, "BEGIN")},
      {good + " " + good, alike(4, "BEGIN")},
      {good + "-" + good, alike(4, "BEGIN")},
      {good + begin + " of line 4\nAAAA\n", alike(4, "BEGIN")},
      {good + "\r\n-- begin public key --", alike(5, "BEGIN")},
      {"\xEF\xBB\xBF" + good, alike(1, "BEGIN")},
  };
  const Dictionary document = signedBy(ed25519());
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(document, publicKeys(c.text)), "public key file \"public.pem\": " + c.message);
  }
  EXPECT_EQ(refusal(document, publicKeys(good)), "");
  EXPECT_THAT(refusal(document, publicKeys(good) + '\0'), testing::HasSubstr("the path contains a NUL character"));
  EXPECT_EQ(refusal(document, folder_.path("none")), R"(public key file "none": No such file or directory)");
  EXPECT_EQ(refusal(document, folder_.path("")), R"(public key file "": not a regular file)");
  ASSERT_EQ(mkfifo(folder_.path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(refusal(document, folder_.path("pipe")), R"(public key file "pipe": not a regular file)");

  for (std::size_t size = 0; size + 1 < good.size(); ++size) {
    EXPECT_THAT(refusal(document, publicKeys(good.substr(0, size))), testing::StartsWith("public key file")) << size;
  }
}

TEST_F(PlatformTest, RefusesKeysThatProtectNothing) {
  const auto ed25519Key = [](std::string_view bytes) { return publicKey("300506032b6570", bytesOf(bytes)); };
  const std::string odd(384, '\xFF');  // with the factor 3
  const std::string zeros(62, '0');
  const std::string ones(58, 'f');
  const std::string exponent = "is not a valid key: pub exponent out of range";
  const std::string smallOrder = "is not safe: its Ed25519 point has small order, so anyone can forge signatures";
  const struct {
    std::string key;
    std::string message;
  } cases[] = {
      {ed25519Key("01" + zeros), smallOrder},
      {ed25519Key("ec" + ones + "ff7f"), smallOrder},
      {ed25519Key("00" + zeros), smallOrder},
      {ed25519Key("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"), smallOrder},
      {ed25519Key("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"), smallOrder},
      {ed25519Key("02" + zeros), "is not a valid key: its Ed25519 point is not on the curve"},
      {publicKey("301306072a8648ce3d020106082a8648ce3d030107", std::string(1, '\0')),
       "is not a valid key: point at infinity"},
      {rsaKey(odd, std::string(1, '\0')), exponent},
      {rsaKey(odd, "\x1"), exponent},
      {rsaKey(odd, "\x2"), exponent},
      {rsaKey(odd + '\xFE', "\x3"), "is not a valid key: invalid modulus"},
      {rsaKey(std::string(2049, '\xFF'), "\x3"),
       "is too large: RSA with 16392 bits; use Ed25519, ECDSA on P-256, or RSA with 3072 to 16384 bits"},
  };
  const Dictionary document = signedBy(ed25519());
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(document, publicKeys(c.key)), "public key file \"public.pem\": key 1 " + c.message);
  }
}

TEST_F(PlatformTest, TellsWhenOthersHaveAccessToAKeyFile) {
  const std::string name = R"(key file "key.pem": other users can )";
  const struct {
    mode_t mode;
    KeyFileUse use;
    std::string warning;
  } cases[] = {
      {0664, KeyFileUse::kVerifying, ""},
      {0646, KeyFileUse::kVerifying, "public " + name + R"(write it; run "chmod o-w" on it)"},
      {0600, KeyFileUse::kSigning, ""},
      {0640, KeyFileUse::kSigning, "private " + name + R"(read it; run "chmod 600" on it)"},
      {0602, KeyFileUse::kSigning, "private " + name + R"(write it; run "chmod 600" on it)"},
  };
  const std::string path = folder_.write("key.pem", "");
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(withoutFolder(keyFileWarning(path, c.use).value_or("")), c.warning);
  }
}

TEST_F(PlatformTest, RsaPssKeysMayPrescribeTheirParameters) {
  const auto make = [](const EVP_MD* digest, int salt) {
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 3072);
    if (digest != nullptr) {
      EVP_PKEY_CTX_set_rsa_pss_keygen_md(context.get(), digest);
      EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md(context.get(), digest);
      EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(context.get(), salt);
    }
    EVP_PKEY* key = nullptr;
    EVP_PKEY_generate(context.get(), &key);
    return owned(key);
  };
  const std::string refused = " does not permit SHA-256 with a salt of 32 bytes: RSA-PSS with 3072 bits";
  const struct {
    const EVP_MD* digest;
    int salt;
    bool usable;
  } cases[] = {{nullptr, 0, true}, {EVP_sha256(), 32, true}, {EVP_sha384(), 32, false}, {EVP_sha256(), 64, false}};
  for (const auto& c : cases) {
    const Pkey key = make(c.digest, c.salt);
    std::string error;
    const std::optional<Dictionary> document =
        signPropertyList(dataOf(kPayload), folder_.write("private.pem", pem(key, true)), error);
    EXPECT_EQ(document.has_value(), c.usable);
    EXPECT_EQ(withoutFolder(error), c.usable ? "" : "private key file \"private.pem\": the private key" + refused);
    EXPECT_EQ(refusal(document.value_or(signedBy(rsa())), publicKeys(pem(key, false))),
              c.usable ? "" : "public key file \"public.pem\": key 1" + refused);
  }

  unsigned char* bytes = nullptr;
  const int size = i2d_PUBKEY(make(EVP_sha256(), 32).get(), &bytes);
  std::string der(bytes, bytes + size);
  OPENSSL_free(bytes);
  der[der.find(bytesOf("a203020120")) + 4] = '\xFF';  // a salt of -1 byte
  EXPECT_EQ(refusal(signedBy(rsa()), publicKeys(publicKey(der))), "public key file \"public.pem\": key 1" + refused);
}

TEST_F(PlatformTest, RefusesToSign) {
  const std::string& good = ed25519().pair.privateKey;
  const std::string convert = R"(; convert it with "openssl pkcs8 -topk8 -nocrypt")";
  const std::string file = R"(private key file "private.pem": )";
  const struct {
    std::string key;
    std::string_view payload;
    std::string message;
  } cases[] = {
      {ed25519().pair.publicKey, kPayload,
       file + R"(contains a "PUBLIC KEY" block, not a private key; signing requires a private key)"},
      {good + p256().pair.privateKey, kPayload, file + "contains several private keys; keep only the one to sign with"},
      {block("ENCRYPTED PRIVATE KEY"), kPayload, file + "the private key is encrypted" + convert},
      {block("RSA PRIVATE KEY"), kPayload, file + "the private key is not in PKCS #8 form" + convert},
      {block("PRIVATE KEY"), kPayload, file + "the private key is damaged, or of a kind that OpenSSL does not support"},
      {"not a key", kPayload, file + "contains no key: no line begins with -----BEGIN"},
      {good, "<plist version=\"1.0\"><array/></plist>",
       "the root of the document to sign is an array, not a dictionary"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(signPropertyList(dataOf(c.payload), folder_.write("private.pem", c.key), error));
    EXPECT_EQ(withoutFolder(error), c.message);
  }
  std::string error;
  EXPECT_FALSE(signPropertyList(dataOf("<plist"), folder_.path("none"), error));
  EXPECT_THAT(error, testing::StartsWith("the document to sign is not a property list: line 1, "));
  EXPECT_FALSE(signPropertyList(dataOf(kPayload), folder_.path("none"), error));
  EXPECT_EQ(withoutFolder(error), R"(private key file "none": No such file or directory)");
}

TEST_F(PlatformTest, TheHostsOpenSslErrorsStay) {
  ERR_raise(ERR_LIB_USER, 7);
  std::optional<std::string> description;
  StationPlatform().validatedPropertyListFromSignedDictionary(signedBy(ed25519()), publicKeys(block("PUBLIC KEY")),
                                                              description);
  EXPECT_TRUE(description);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 7);
  EXPECT_EQ(ERR_get_error(), 0U);
}

TEST_F(PlatformTest, AnEarlierVerdictIsUsedForTheSameBytesOnly) {
  std::string error;
  const std::string& key = ed25519().pair.publicKey;
  const std::string otherKey = generateKeyPair(KeyAlgorithm::kEd25519, error).value().publicKey;
  const std::string keyPath = publicKeys(key);
  const auto time = std::filesystem::last_write_time(keyPath);
  const Dictionary good = signedBy(ed25519());
  std::vector<Value> kept;
  const Value* first = place(good, keyPath, kept);
  const auto remade = [](const Dictionary& document) {  // the same bytes in memory of their own
    return envelope(textOf(*document.findData("payload")), textOf(*firstSignature(document).findData("sig")));
  };
  const Dictionary unnamed = remade(good);
  const Value* second = place(unnamed, keyPath, kept);
  EXPECT_NE(second, first) << "the signature does not name its key, so this document was not seen before";
  EXPECT_EQ(place(remade(unnamed), keyPath, kept), second);

  const std::string otherPayload = textOf(dataOf(kPayload)).replace(kPayload.find('7'), 1, "8");
  const Dictionary other = signedBy(ed25519(), otherPayload);
  EXPECT_NE(place(other, keyPath, kept), first);
  const auto with = [](Dictionary document, std::string_view name, Value value) {
    document.set(name, std::move(value));
    return document;
  };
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
  EXPECT_EQ(place(good, folder_.write("moved.pem", key), kept), first) << "the key's file has only moved";
}

TEST_F(PlatformTest, FewVerdictsAreKept) {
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
  EXPECT_EQ(place(old, keyPath, kept), oldPlace) << "seven others were used since";
  useOthers(7);
  EXPECT_NE(place(old, keyPath, kept), oldPlace) << "eight others were used since";

  place(document(std::string(17U << 20U, 'x')), keyPath, kept);  // more than all that is kept together
  EXPECT_EQ(place(used, keyPath, kept), usedPlace);
  const Dictionary large = document(std::string(9U << 20U, 'x'));
  const Value* largePlace = place(large, keyPath, kept);
  EXPECT_EQ(place(used, keyPath, kept), usedPlace);
  EXPECT_EQ(place(large, keyPath, kept), largePlace);
  place(document(std::string(9U << 20U, 'y')), keyPath, kept);
  EXPECT_NE(place(large, keyPath, kept), largePlace) << "two such are too much";
  EXPECT_EQ(place(signedBy(ed25519()), keyPath, kept), place(signedBy(ed25519()), keyPath, kept));
}

}  // namespace
}  // namespace tavik
